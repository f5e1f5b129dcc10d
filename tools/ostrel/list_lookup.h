// One revocation list's sections answered from as one, for crl check, which is asked of
// serials alone: a CRL's entries by certificate issuer, or an index's sections. A serial
// listed in several sections (an indirect CRL listing it for several issuers) is answered
// by the entry that says most of it (pki::EntryOutranks), whichever section holds it, so
// that a CRL and its index give the same answer, and never less than revoked when any
// issuer's entry revokes it.

#ifndef OSTREL_TOOLS_OSTREL_LIST_LOOKUP_H_
#define OSTREL_TOOLS_OSTREL_LIST_LOOKUP_H_

#include <cstddef>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/compact_store.h"
#include "crlindex/crl_index_file.h"
#include "pki/crl_selection.h"

namespace ostrel {

// Lookups only: Clear, Add and AddFinal throw OstrelException UNSPPORTOP. The sections
// must outlive it.
class ListLookup final : public OstrelSDK::Common::X509CRLEntries {
 public:
  // Over compact sections (the compact stores a CRL loaded into, an index's sections),
  // which the raw lookups read and choose by.
  explicit ListLookup(std::vector<crlindex::CompactEntriesBase*> sections);
  // Over stores of the library's interface, chosen by their entries' Dates.
  explicit ListLookup(std::vector<OstrelSDK::Common::X509CRLEntries*> sections);
  // Over every section of index.
  explicit ListLookup(crlindex::CrlIndexFile& index);

  // The entry that answers for serial (the tool's normal form, NormaliseUserSerial's); an
  // empty entry when no section lists it.
  OstrelSDK::Common::X509CRLEntry Find(const std::string& serial) override;
  // The raw entry that answers for the serial's bytes and sign (compact sections only;
  // found false otherwise, or when none lists it).
  crlindex::RawEntry FindRaw(const unsigned char* bytes, std::size_t length, bool negative) const {
    crlindex::RawEntry best;
    for (const crlindex::CompactEntriesBase* section : compact_) {
      const crlindex::RawEntry entry = section->FindRaw(bytes, length, negative);
      if (entry.found && (!best.found || pki::EntryOutranks(entry.reason, entry.seconds,
                                                            best.reason, best.seconds))) {
        best = entry;
      }
    }
    return best;
  }
  // The seconds of the revocation time Find answers serial with, where the raw lookups
  // hold it exactly (a local Date names two instants in the hour repeated when the clocks
  // go back); false where they do not (other stores, entries the tables do not hold).
  bool ExactSeconds(const std::string& serial, long long& seconds) const;
  // The positions of the sections that list serial, in order.
  std::vector<std::size_t> Listing(const std::string& serial);

  // The compact sections, in order; empty over other stores.
  const std::vector<const crlindex::CompactEntriesBase*>& Compact() const { return compact_; }

  void Clear() override;
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override;
  void AddFinal() override;

 private:
  // Whether the raw lookups hold every entry of the compact sections (none aside or
  // pending), so that their misses are misses.
  bool RawComplete() const;
  // The section whose raw entry answers for serial (at, raw), when serial parses as the
  // normal form and the raw lookups hold every entry; false otherwise.
  bool ChooseRaw(const std::string& serial, std::size_t& at, crlindex::RawEntry& raw) const;

  std::vector<const crlindex::CompactEntriesBase*> compact_;
  std::vector<OstrelSDK::Common::X509CRLEntries*> stores_;  // every section, as the interface
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_LIST_LOOKUP_H_
