// A CRL's entries loaded into stores, one section per certificate issuer (RFC 5280 5.3.3:
// an indirect CRL's entries are of the issuer named by the latest certificateIssuer
// extension, the CRL issuer's own before the first): the tool's compact store by the raw
// path (serial bytes and seconds), or a store of the library's interface that a factory
// makes. The one place the tool groups and loads a CRL's entries.

#ifndef OSTREL_TOOLS_OPENSSL_CRL_LOADER_H_
#define OSTREL_TOOLS_OPENSSL_CRL_LOADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/compact_store.h"
#include "openssl/crl_reader.h"
#include "openssl/openssl_crl.h"

namespace ostrel {

// Serials as the compact store keys them (magnitude bytes and sign): the ones a load
// keeps the entries of.
class SerialSet {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  void Insert(const unsigned char* bytes, std::size_t length, bool negative);
  // The position of the serial among those held (0 to Size() - 1), or kNone.
  std::size_t Find(const unsigned char* bytes, std::size_t length, bool negative) const {
    const std::size_t slot = length * 2 + (negative ? 1 : 0);
    if (slot < lengths_.size() ? !lengths_[slot] : !long_keys_) return kNone;
    // A list's other serials mostly end in a byte none of those held ends in: no search.
    if (length != 0 && !EndHeld(bytes[length - 1])) return kNone;
    return Locate(bytes, length, negative);
  }
  std::size_t Size() const { return keys_.size(); }
  // The serial at position at, as Find counts: its sign, then its bytes.
  bool Negative(std::size_t at) const { return keys_[at][0] == '-'; }
  std::string_view Bytes(std::size_t at) const { return std::string_view(keys_[at]).substr(1); }

 private:
  std::size_t Locate(const unsigned char* bytes, std::size_t length, bool negative) const;
  bool EndHeld(unsigned char byte) const { return (ends_[byte >> 6] >> (byte & 63) & 1) != 0; }

  // Sorted, each the sign ('-' or '+') and then the bytes.
  std::vector<std::string> keys_;
  // Whether a key of each length and sign (length * 2 + negative) is held, below 512
  // bytes; long_keys_ for the longer ones.
  std::vector<bool> lengths_ = std::vector<bool>(1024);
  bool long_keys_ = false;
  // Which bytes the serials held end in (a bit each), for those of at least one byte.
  std::array<std::uint64_t, 4> ends_{};
};

// One certificate issuer's entries of a CRL.
struct CrlSection {
  // The DER of the issuer's GeneralNames, as its certificateIssuer extension holds them;
  // "" for the CRL issuer's own entries.
  std::string issuer;
  // False when issuer does not decode as GeneralNames (then the section must not answer
  // for any certificate). True for "".
  bool issuer_readable = true;
  // An entry of the section carries a critical extension other than reasonCode,
  // holdInstructionCode, invalidityDate and certificateIssuer (then the CRL must not be
  // used).
  bool unknown_critical = false;
  // The section's entries, AddFinal done: the compact store, or the factory's store.
  std::unique_ptr<OstrelSDK::Common::X509CRLEntries> store;
  // store when it is the compact store; null when the factory made it.
  crlindex::CompactX509CRLEntries* compact = nullptr;
};

struct CrlLoadOptions {
  // Only the entries of these serials are kept (of equal serials of one section the last,
  // as in a full load): a few bytes per serial asked whatever the list holds, though every
  // entry is still read and checked. Without progress, the entries are then scanned
  // (OpenSslCrl::ScanRawEntries): only those of the serials, and those that name a
  // certificate issuer or carry an unknown critical extension, are decoded. Null: every
  // entry. Not with store_factory.
  const SerialSet* only = nullptr;
  // Told Begin(entry_count), Run with the index of each entry read (from 0), and End once
  // the stores are complete; Error when the load fails. Null: no progress.
  OstrelSDK::Common::Progress* progress = nullptr;
  // The number of entries, when the caller knows it; -1: counted here when progress needs
  // it (for a list read lazily, a pass of its own).
  int entry_count = -1;
  // Room for this many entries in the compact store of the first entry's section, at the
  // length of its serial, before it is added (a direct CRL's entries are all one
  // issuer's). 0: none.
  std::size_t reserve = 0;
  // Makes each section's store in place of the compact store; the entries then go in
  // through the interface (serial in normal form, local revocation Date, reason).
  std::function<std::unique_ptr<OstrelSDK::Common::X509CRLEntries>()> store_factory;
  // The pass also hashes the signed bytes, for the CRL's next VerifySignature
  // (OpenSslCrl::GetRawEntriesHashed). Not with store_factory.
  bool hash_signed_bytes = false;
  // False: every entry into the one section "", whatever its certificate issuer (for
  // lookups asked of serials alone).
  bool by_issuer = true;
};

// Loads a CRL's entries in two steps: Read, the one pass over the entries, then
// Sections, which completes the stores. With only, no entry goes into a store before
// Sections, so that a pass made before the CRL's signature is checked stores nothing.
class CrlLoader {
 public:
  // Throws std::invalid_argument for options that do not go together.
  explicit CrlLoader(CrlLoadOptions options);
  ~CrlLoader();
  CrlLoader(const CrlLoader&) = delete;
  CrlLoader& operator=(const CrlLoader&) = delete;

  // Reads every entry of crl (once; a second call throws std::logic_error). Throws
  // CRLFORMAT, the progress sink told Error, on a malformed entry (bad serial, time or
  // extension), and whatever a factory's store throws; the loader is then of no use.
  void Read(const OpenSslCrl& crl);
  // The sections, in the order their issuers first appear ("" first, even with no
  // entries), each store complete. Call once, after Read.
  std::vector<CrlSection> Sections();

 private:
  struct Section;

  // The section of the issuer facts name, made when new.
  Section& SectionOf(const crl_reader::EntryFacts& facts);
  // The section of the next entry, which facts describe (that of the entry before unless
  // facts name an issuer), its flag updated.
  Section& Take(const crl_reader::EntryFacts& facts);
  void ReadRaw(const OpenSslCrl& crl);
  void ReadFilled(const OpenSslCrl& crl);
  void Fail();

  CrlLoadOptions options_;
  crl_reader::IssuerGrouping grouping_;
  std::vector<std::unique_ptr<Section>> sections_;
  Section* current_ = nullptr;  // the section of the last entry read
  bool read_ = false;
  bool reserved_ = false;  // options_.reserve applied (or not wanted)
};

// Whether der (a certificateIssuer's value) decodes as GeneralNames; true for "" (the CRL
// issuer's own section). CrlSection::issuer_readable is this of its issuer.
bool DecodesAsGeneralNames(const std::string& der);

// CrlLoader's Read and Sections in one.
std::vector<CrlSection> LoadCrlSections(const OpenSslCrl& crl, const CrlLoadOptions& options);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_CRL_LOADER_H_
