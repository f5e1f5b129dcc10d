// A list's sections answered from as one.

#include "ostrel/list_lookup.h"

#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/serial_parse.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

[[noreturn]] void ReadOnly() {
  OstrelException e(OstrelException::UNSPPORTOP);
  e.AppendDetail("a list's sections are looked up, not changed");
  throw e;
}

}  // namespace

ListLookup::ListLookup(std::vector<crlindex::CompactEntriesBase*> sections)
    : compact_(sections.begin(), sections.end()), stores_(sections.begin(), sections.end()) {}

ListLookup::ListLookup(std::vector<X509CRLEntries*> sections) : stores_(std::move(sections)) {}

ListLookup::ListLookup(crlindex::CrlIndexFile& index) {
  for (std::size_t i = 0; i < index.SectionCount(); ++i) {
    compact_.push_back(&index.Section(i));
    stores_.push_back(&index.Section(i));
  }
}

bool ListLookup::RawComplete() const {
  for (const crlindex::CompactEntriesBase* section : compact_) {
    if (section->AsideCount() != 0 || section->HasPending()) return false;
  }
  return !compact_.empty();
}

bool ListLookup::ChooseRaw(const std::string& serial, std::size_t& at,
                           crlindex::RawEntry& raw) const {
  std::vector<unsigned char> bytes;
  bool negative = false;
  if (!RawComplete() || !crlindex::ParseNormalSerial(serial, bytes, negative)) return false;
  raw = crlindex::RawEntry();
  for (std::size_t i = 0; i < compact_.size(); ++i) {
    const crlindex::RawEntry entry = compact_[i]->FindRaw(bytes.data(), bytes.size(), negative);
    if (entry.found &&
        (!raw.found || pki::EntryOutranks(entry.reason, entry.seconds, raw.reason, raw.seconds))) {
      raw = entry;
      at = i;
    }
  }
  return true;
}

X509CRLEntry ListLookup::Find(const std::string& serial) {
  std::size_t at = 0;
  crlindex::RawEntry raw;
  if (ChooseRaw(serial, at, raw)) return raw.found ? stores_[at]->Find(serial) : X509CRLEntry();
  X509CRLEntry best;
  for (X509CRLEntries* section : stores_) {
    X509CRLEntry entry = section->Find(serial);
    if (!entry.Empty() &&
        (best.Empty() || pki::EntryOutranks(entry.reasonCode, entry.revocationDate, best.reasonCode,
                                            best.revocationDate))) {
      best = entry;
    }
  }
  return best;
}

bool ListLookup::ExactSeconds(const std::string& serial, long long& seconds) const {
  std::size_t at = 0;
  crlindex::RawEntry raw;
  if (!ChooseRaw(serial, at, raw) || !raw.found) return false;
  seconds = static_cast<long long>(raw.seconds);
  return true;
}

std::vector<std::size_t> ListLookup::Listing(const std::string& serial) {
  std::vector<std::size_t> listing;
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    if (!stores_[i]->Find(serial).Empty()) listing.push_back(i);
  }
  return listing;
}

void ListLookup::Clear() { ReadOnly(); }
void ListLookup::Add(const X509CRLEntry&) { ReadOnly(); }
void ListLookup::AddFinal() { ReadOnly(); }

}  // namespace ostrel
