// Serial lookups on a fuzzed list of entries and queries through every store: the
// simple, sorted and map stores agree on hit or miss, every hit's serial is the query's
// normal form, a buffered store answers as its backing store, and normalising is
// idempotent.

#include <memory>
#include <stdexcept>

#include "OstrelSDK/Common/Revocation.h"
#include "fuzz_util.h"

using namespace OstrelSDK::Common;

namespace {

// Makes the protected normalisation callable.
struct Normaliser : SimpleX509CRLEntries {
  using X509CRLEntries::PreAdjust;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Normaliser normaliser;
  SimpleX509CRLEntries simple;
  SortedX509CRLEntries sorted;
  MapX509CRLEntries map;
  const int entry_count = input.Byte() % 48;
  for (int i = 0; i < entry_count; ++i) {
    X509CRLEntry entry;
    const std::uint8_t kind = input.Byte();
    entry.serialNumber = input.Text(12);
    // Most entries in normal form, as CRL modules add them; some as they come.
    if (kind % 4 != 0) entry.serialNumber = normaliser.PreAdjust(entry.serialNumber);
    entry.reasonCode = kind % 11;
    simple.Add(entry);
    sorted.Add(entry);
    map.Add(entry);
  }
  simple.AddFinal();
  sorted.AddFinal();
  map.AddFinal();

  const int buffer_size = 1 + input.Byte() % 8;
  BufferedX509CRLEntries buffered[] = {{&simple, buffer_size}, {&sorted, buffer_size},
                                       {&map, buffer_size}};
  X509CRLEntries* backing[] = {&simple, &sorted, &map};

  while (!input.Empty()) {
    const std::string query = input.Text(16);
    const std::string key = normaliser.PreAdjust(query);
    FUZZ_CHECK(normaliser.PreAdjust(key) == key);

    X509CRLEntry answers[3];
    for (int s = 0; s < 3; ++s) answers[s] = backing[s]->Find(query);
    // An entry stored under the empty text is "found" by a query of separators, but the
    // answer is empty all the same; compare what callers see.
    FUZZ_CHECK(answers[0].Empty() == answers[1].Empty());
    FUZZ_CHECK(answers[0].Empty() == answers[2].Empty());
    for (int s = 0; s < 3; ++s) {
      if (!answers[s].Empty()) FUZZ_CHECK(answers[s].serialNumber == key);
      const X509CRLEntry cached = buffered[s].Find(query);
      FUZZ_CHECK(cached.serialNumber == answers[s].serialNumber);
      FUZZ_CHECK(cached.reasonCode == answers[s].reasonCode);
    }
  }
  return 0;
}
