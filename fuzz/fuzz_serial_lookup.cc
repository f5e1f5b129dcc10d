// Serial lookups on a fuzzed list of entries and queries through every store: the
// simple, sorted and map stores agree on hit or miss, every hit's serial is the query's
// normal form, a buffered store answers as its backing store, normalising is idempotent,
// and the tool's compact store answers as the sorted store (the whole entry, where its
// serial was added once).

#include <map>
#include <memory>
#include <stdexcept>

#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/compact_store.h"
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
  ostrel::crlindex::CompactX509CRLEntries compact;
  std::map<std::string, int> added;  // how often each serial text was added
  // The compact store against the sorted one: the whole entry where its serial was
  // added once, else the serial.
  const auto agree = [&](const std::string& query) {
    const X509CRLEntry want = sorted.Find(query);
    const X509CRLEntry got = compact.Find(query);
    FUZZ_CHECK(got.Empty() == want.Empty());
    if (got.Empty()) return;
    FUZZ_CHECK(got.serialNumber == want.serialNumber);
    const auto count = added.find(got.serialNumber);
    if (count != added.end() && count->second == 1) {
      FUZZ_CHECK(got.reasonCode == want.reasonCode);
      FUZZ_CHECK(got.revocationDate == want.revocationDate);
    }
  };
  const int entry_count = input.Byte() % 48;
  for (int i = 0; i < entry_count; ++i) {
    X509CRLEntry entry;
    const std::uint8_t kind = input.Byte();
    // Short texts, or long ones that the compact store reads sixteen digits at a time.
    entry.serialNumber = input.Text(kind & 0x20 ? 40 : 12);
    // Most entries in normal form, as CRL modules add them; some as they come.
    if (kind % 4 != 0) entry.serialNumber = normaliser.PreAdjust(entry.serialNumber);
    entry.reasonCode = kind % 11;
    if (kind & 0x10) {  // a date, some of its fields out of range
      int fields[6];
      for (int& f : fields) f = input.Byte();  // in order: arguments have none
      // Years far apart, or a few, so that entries share days.
      const int year = fields[0] % 2 != 0 ? 2020 + fields[0] / 2 % 4 : 1900 + fields[0] % 250;
      entry.revocationDate = Date(year, fields[1] % 14, fields[2] % 33, fields[3] % 25,
                                  fields[4] % 61, fields[5] % 61);
    }
    simple.Add(entry);
    sorted.Add(entry);
    map.Add(entry);
    compact.Add(entry);
    ++added[entry.serialNumber];
    // An AddFinal between Adds, as a caller that looks up while loading does.
    if (kind % 23 == 0) compact.AddFinal();
  }
  simple.AddFinal();
  sorted.AddFinal();
  map.AddFinal();
  compact.AddFinal();
  for (const auto& serial_count : added) agree(serial_count.first);

  const int buffer_size = 1 + input.Byte() % 8;
  BufferedX509CRLEntries buffered[] = {
      {&simple, buffer_size}, {&sorted, buffer_size}, {&map, buffer_size}};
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
    agree(query);
    for (int s = 0; s < 3; ++s) {
      if (!answers[s].Empty()) FUZZ_CHECK(answers[s].serialNumber == key);
      const X509CRLEntry cached = buffered[s].Find(query);
      FUZZ_CHECK(cached.serialNumber == answers[s].serialNumber);
      FUZZ_CHECK(cached.reasonCode == answers[s].reasonCode);
    }
  }
  return 0;
}
