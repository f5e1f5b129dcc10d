// The compact store saved as a file: a header with what the tool knows about the CRL it
// came from, one section of entries per certificate issuer, and a checksum over all of
// it. Written through fileio::AtomicOutput; read by mapping it read-only and answering at
// once from the mapped tables.
//
// An index holds no signature of its own: it is local trusted configuration, like a
// trust store, and whoever can write it decides what it says.

#ifndef OSTREL_TOOLS_CRLINDEX_CRL_INDEX_FILE_H_
#define OSTREL_TOOLS_CRLINDEX_CRL_INDEX_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crlindex/compact_store.h"

namespace ostrel {

class MappedFile;

namespace crlindex {

// What the index records about its CRL: DER byte strings and seconds since 1970 (UTC).
struct CrlIndexInfo {
  std::array<unsigned char, 32> crl_sha256{};  // SHA-256 of the CRL's DER
  std::vector<unsigned char> issuer;           // the CRL issuer's Name (DER)
  bool has_authority_key_id = false;
  std::vector<unsigned char> authority_key_id;  // the AKI's keyIdentifier bytes
  bool has_idp = false;
  std::vector<unsigned char> idp;  // the issuingDistributionPoint extension value (DER)
  // The IDP's scope: its flags and the ReasonFlags mask (bits 1 to 8; 0x1FE for all).
  bool only_user = false;
  bool only_ca = false;
  bool only_attribute = false;
  bool indirect = false;
  std::uint32_t reasons = 0x1FE;
  std::int64_t this_update = 0;
  bool has_next_update = false;
  std::int64_t next_update = 0;
  bool has_crl_number = false;
  std::vector<unsigned char> crl_number;       // INTEGER content octets (two's complement)
  bool delta = false;                          // a deltaCRLIndicator is present
  std::vector<unsigned char> base_crl_number;  // its BaseCRLNumber content octets
  std::vector<unsigned char> signer;           // the DER of the certificate that signed the CRL
  // The CRL's extensions as it holds them (the DER SEQUENCE OF Extension; empty when it
  // has none), so that a reader judges every one, its criticality included, as it would
  // judge the CRL's: the fields above are what the tool reads from them.
  std::vector<unsigned char> extensions;

  bool operator==(const CrlIndexInfo& other) const;
};

// One section to write: the entries of one certificate issuer.
struct CrlIndexSection {
  // The certificateIssuer GeneralNames (DER) of its entries; empty for the entries of the
  // CRL issuer itself.
  std::vector<unsigned char> issuer;
  // Laid out (AddFinal called): an in-memory store, or a section of an open index.
  const CompactEntriesBase* entries = nullptr;
};

// Writes the index to path through fileio::AtomicOutput, so that path holds either the
// old index or the new one, whole, with the old file's mode (a new one: 0644 less the
// umask). Throws OstrelException UNSPPORTOP, before path is touched, when a section's
// store is null, holds entries aside (texts or dates outside the compact form) or has
// entries staged but not laid out, or two sections have the same issuer;
// fileio::OutputError when path cannot be written. path is then as it was and no
// temporary file is left.
void WriteCrlIndex(const std::string& path, const CrlIndexInfo& info,
                   const std::vector<CrlIndexSection>& sections);

class CrlIndexFile;

// One section of an open index file, read-only: Find and the raw lookups answer from the
// mapped tables; Add, AddFinal and Clear throw OstrelException UNSPPORTOP. Valid while its
// file is open.
class MappedX509CRLEntries final : public CompactEntriesBase {
 public:
  // As CompactEntriesBase::Find; throws OstrelException CRLFORMAT (detail: the file's
  // name and what is wrong) when the entry found carries a flag its section's record says
  // none of its entries carries (a file made by hand: the flags are believed from the
  // record only while no entry contradicts them).
  OstrelSDK::Common::X509CRLEntry Find(const std::string& serial) override;
  // The EntryFlags bits some entry of the section carries, from its record.
  std::uint8_t Flags() const { return flags_; }
  void Clear() override;
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override;
  void AddFinal() override;

 private:
  friend class CrlIndexFile;
  std::uint8_t flags_ = 0;
  std::string name_;  // the file's, for errors
};

// An index file, mapped read-only and checked whole when it is opened: the header, the
// checksum over all of it, that every offset and length lies inside the file and fits
// its table, and that each table's prefixes ascend under an index that heads them, so
// that no lookup reads outside the file. Not copyable; the sections are valid while it
// lives. The mapping is guarded (openssl/mapped_file.h): should the file be cut short
// while it is open, lookups read zeros instead of faulting, and Modified tells.
class CrlIndexFile {
 public:
  // Reads the header of the file at path and checks it (magic, format version, byte
  // order, the sizes against the file's) before anything more is read; then maps the
  // file and checks it whole. Throws OstrelException OPENFILE (detail: the path and the
  // system's reason) when it cannot be opened or read, or it changed while it was
  // checked, CRLFORMAT (detail: the path and what is wrong) when it is not a valid index:
  // not a regular file, truncated, corrupt (checksum), another kind of file, another
  // format version (with the advice to make it again with ostrel crl index) or byte
  // order.
  explicit CrlIndexFile(const std::string& path);
  // Checks size bytes at data, which the caller keeps valid and unchanged while the
  // object lives, as the constructor above checks a file; name stands for the file in
  // error details.
  CrlIndexFile(const unsigned char* data, std::size_t size, const std::string& name);
  ~CrlIndexFile();
  CrlIndexFile(const CrlIndexFile&) = delete;
  CrlIndexFile& operator=(const CrlIndexFile&) = delete;

  const std::string& Name() const { return name_; }
  // True when the file was cut short or written since it was opened: lookups may have
  // read what is not the index that was checked. False for an index in memory.
  bool Modified() const;
  const CrlIndexInfo& Info() const { return info_; }
  // Number of entries in all sections.
  std::size_t EntryCount() const { return entry_count_; }
  std::size_t SectionCount() const { return sections_.size(); }
  // The issuer key of section i (empty for the CRL issuer's own entries).
  const std::vector<unsigned char>& SectionIssuer(std::size_t i) const {
    return sections_[i].issuer;
  }
  MappedX509CRLEntries& Section(std::size_t i) { return sections_[i].entries; }
  const MappedX509CRLEntries& Section(std::size_t i) const { return sections_[i].entries; }
  // The section whose issuer key is issuer, or null.
  MappedX509CRLEntries* SectionFor(const std::vector<unsigned char>& issuer);

  // The format's version number, which the reader requires.
  static constexpr std::uint32_t kVersion = 2;

 private:
  struct SectionData {
    std::vector<unsigned char> issuer;
    MappedX509CRLEntries entries;
  };
  // The checks of the header alone: available bytes of it at data, of a file of size.
  void CheckHeader(const unsigned char* data, std::size_t available, std::size_t size) const;
  void Check(const unsigned char* data, std::size_t size);

  std::string name_;
  std::unique_ptr<MappedFile> file_;  // when the object opened the file
  CrlIndexInfo info_;
  std::size_t entry_count_ = 0;
  std::vector<SectionData> sections_;
};

}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_CRL_INDEX_FILE_H_
