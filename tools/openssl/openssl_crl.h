// A CRL module over OpenSSL's libcrypto.

#ifndef OSTREL_TOOLS_OPENSSL_OPENSSL_CRL_H_
#define OSTREL_TOOLS_OPENSSL_OPENSSL_CRL_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/crl_reader.h"
#include "openssl/entry_scan.h"

namespace ostrel {

class DerBuffer;
class MappedFile;
struct InputFacts;
class PemBodyDecoder;
struct PemBlock;

// A certificate revocation list. OpenSSL parses its header and extensions; the revoked
// entries are read straight from the DER, which the object keeps, each time they are
// asked for (OpenSSL parses them only where they are not in canonical DER, with the same
// answers). Copies share the parsed list, which Decode replaces. GetEntries reports its
// progress to the attached sink: Begin with the number of entries, Run with each entry's
// index, End (or Error when it fails).
class OpenSslCrl final : public OstrelSDK::Common::X509Crl, public OstrelSDK::Common::Progressable {
 public:
  OpenSslCrl() = default;
  // Decodes encoded; throws CRLFORMAT on bad input.
  explicit OpenSslCrl(const std::vector<unsigned char>& encoded);
  // The same, taking encoded over: DER is kept without a copy, PEM is decoded over its
  // own text (the buffer keeps its capacity; FromFile trims it). encoded is left empty.
  explicit OpenSslCrl(std::vector<unsigned char>&& encoded);

  // How FromFile reads a file.
  struct FileOptions {
    // Larger files are refused before they are read.
    std::size_t max_size = std::size_t{2} << 30;
    // DER bytes of a PEM file decoded at a time: little enough to stay in cache.
    std::size_t block = std::size_t{192} << 10;
    // When set and the bytes are refused (CRLFORMAT), what they are (DescribeInput), for
    // a message that can say what was given instead of a CRL.
    InputFacts* refused = nullptr;
    // The list read into memory of this process's own at once (DER copied, PEM decoded,
    // a large file on several threads), as Decode holds it: no pass reads the file
    // again, so none needs to check that it is unchanged, and none is bound to one
    // thread by that check. Costs memory the size of the DER.
    bool in_memory = false;
    // The file's PEM blocks, when the caller found them already (FindPemBlocks over the
    // same mapping); null: found here.
    const std::vector<PemBlock>* pem_blocks = nullptr;
  };

  // Maps the file at path ("-": standard input, read) and decodes it as Decode does, with
  // no copy of the list: DER is read where it lies in the mapping, and PEM whose lines
  // are of one length (as PEM writers make them) is decoded a block at a time whenever
  // the signed bytes or the entries are read (other PEM is decoded once, whole). The
  // entries are checked as they are read (GetEntries, GetEntryCount...), which may then
  // throw CRLFORMAT as Decode does. Throws OPENFILE (detail: path and the system's
  // reason) when the file cannot be read, CRLFORMAT as Decode does for the rest, and for
  // a file larger than options.max_size before any of it is read.
  static OpenSslCrl FromFile(const std::string& path, const FileOptions& options);
  // The same over a file the caller mapped already (options.max_size aside).
  static OpenSslCrl FromFile(std::shared_ptr<const MappedFile> file, const FileOptions& options);

  // DER, or PEM (the first X509 CRL block). Throws CRLFORMAT on anything else, and then
  // holds what it held before: with OpenSSL's reason for bad DER, naming the block found
  // for PEM of another kind ("PEM block 'CERTIFICATE' is not a CRL"), for a thisUpdate,
  // nextUpdate or revocation date that is not a valid time, and for an entry whose
  // reasonCode or certificateIssuer extension does not decode or is repeated (which
  // makes OpenSSL mark the list invalid) or whose reason code is beyond int.
  void Decode(const std::vector<unsigned char>& encoded) override;
  // The same, taking encoded over as the constructor does; encoded is left empty.
  void Decode(std::vector<unsigned char>&& encoded);
  // The DER exactly as given (or as the PEM block coded it): the signed bytes included.
  std::vector<unsigned char> GetEncoded() const override;
  // PEM text of GetEncoded.
  std::string GetEncodedText() const override;
  int GetVersion() const override;
  // The issuer in the DN record's fields (see OpenSslCert::GetIssuer).
  OstrelSDK::Common::DN GetIssuer() const override;
  // The issuer in full as RFC 4514 text, UTF-8 (NameText); "" without a list.
  std::string GetIssuerText() const;
  OstrelSDK::Common::Date GetThisUpdate() const override;
  // The default Date when the list gives none (HasNextUpdate tells).
  OstrelSDK::Common::Date GetNextUpdate() const override;
  std::string GetSignatureAlgorithm() const override;
  std::vector<OstrelSDK::Common::X509Extenstion> GetExtensions() const override;
  // Adds every entry (serial in normal form, local revocation date, reason code from
  // the entry's reason extension or 0), in list order, then calls store.AddFinal(). A
  // SortedX509CRLEntries store is first given room for them all (Reserve).
  void GetEntries(OstrelSDK::Common::X509CRLEntries& store) const override;

  // What one pass over the entries found besides the entries themselves.
  struct EntryScan {
    int count = 0;
    // Some entry carries a critical extension other than reasonCode, holdInstructionCode,
    // invalidityDate and certificateIssuer (RFC 5280 5.3): the list must not be used.
    bool unknown_critical = false;
  };
  // Every entry, as GetEntries makes it, into the store of its certificate issuer: the
  // DER of the certificateIssuer GeneralNames of the entry, or of the nearest earlier
  // entry that has one; "" before the first (entries of the CRL issuer). store_for is
  // called once per distinct issuer, in order of first appearance; the store it returns
  // must live until the call ends and gets AddFinal at the end. Throws CRLFORMAT on a
  // malformed entry (bad serial, time or extension); the stores then hold part of it.
  EntryScan GetEntriesByIssuer(
      const std::function<OstrelSDK::Common::X509CRLEntries&(const std::string& issuer)>& store_for)
      const;

  // Every entry as GetEntries makes it, with what it gives besides, in list order. Throws
  // CRLFORMAT on a malformed entry, after giving the entries before it.
  void GetEntriesWithFacts(
      const std::function<void(const OstrelSDK::Common::X509CRLEntry& entry,
                               const crl_reader::EntryFacts& facts)>& sink) const;

  // Every entry as the list encodes it, with what it gives besides, in list order: for
  // stores of serial bytes and seconds (no text, no local time). Throws CRLFORMAT on a
  // malformed entry, after giving the entries before it.
  void GetRawEntries(const std::function<void(const crl_reader::RawEntry& entry,
                                              const crl_reader::EntryFacts& facts)>& sink) const;

  // GetRawEntries, the same pass hashing the signed bytes with the digest the signature
  // algorithm names (RSA PKCS #1 v1.5, ECDSA, DSA; for other algorithms nothing is
  // hashed): once every entry was read, VerifySignature takes that hash instead of
  // reading the list again. Nothing is kept when the pass throws.
  void GetRawEntriesHashed(
      const std::function<void(const crl_reader::RawEntry& entry,
                               const crl_reader::EntryFacts& facts)>& sink) const;

  // The entries of serials, and every entry that names a certificate issuer or carries a
  // critical extension other than the four of RFC 5280 5.3, as GetRawEntries gives them,
  // in list order, from a pass that decodes no other entry but checks every one as
  // GetRawEntries does (crl_reader::ScanEntries: the same refusals; a large list split
  // between threads). With hash, the signed bytes are hashed beside the pass, on another
  // thread, as GetRawEntriesHashed hashes them; a list read from its file is then copied a
  // block at a time and the pass reads the copy that was hashed. Returns the number of
  // entries. Throws CRLFORMAT on a malformed entry (none given after it); nothing is kept
  // of the hash when it throws.
  int ScanRawEntries(const crl_reader::ScanSerials& serials, bool hash,
                     const crl_reader::ScanSink& sink) const;

  // Starts hashing the signed bytes of a list held in memory (not read from its file a
  // block at a time) on another thread, with the digest its signature algorithm names
  // (RSA PKCS #1 v1.5, ECDSA, DSA; for others nothing is done): the VerifySignature calls
  // that follow wait for that hash and verify from it, whatever key they are given.
  void HashSignedBytesAhead() const;

  // True when the list's signature verifies with key; on false OpenSSL's reasons are
  // queued (TakeOpenSslErrors). The signature is checked over the list's own bytes (of a
  // PEM file, decoded a block at a time), or the hash of them a completed
  // GetRawEntriesHashed made. Always false for a list whose two signature algorithm
  // identifiers differ (SignatureAlgorithmsMatch), whatever the key.
  bool VerifySignature(EVP_PKEY* key) const;

  // True when the algorithm identifier of the signature (CertificateList's) equals the one
  // inside the signed part (TBSCertList's), parameters included, as RFC 5280 5.1.1.2
  // requires (CrlSignatureAlgorithmsMatch); false without a list.
  bool SignatureAlgorithmsMatch() const;

  // Number of revoked entries; 0 when the list has none. For a list that FromFile read,
  // counting them reads them all once (and may throw CRLFORMAT).
  int GetEntryCount() const;
  // True when the list gives a next update.
  bool HasNextUpdate() const;
  // The parsed header and extensions (issuer, updates, signature algorithm, CRL
  // extensions), or null. Its revoked list may be left out: read entries through
  // GetEntries or GetEntriesByIssuer, never through this. OpenSSL's fingerprint of it
  // (X509_CRL_match) then covers the header only.
  const X509_CRL* Native() const;

 private:
  // FromFile over the file's bytes.
  static OpenSslCrl FromMapped(std::shared_ptr<const MappedFile> file, const FileOptions& options);
  // The list in file read into memory (FileOptions::in_memory).
  static OpenSslCrl FromMappedInMemory(const MappedFile& file, const FileOptions& options);
  struct Parsed;
  // Parses der (the list's DER) and, when all of it is good, makes it the held list; its
  // entries checked now unless lazy.
  void Adopt(DerBuffer der, bool lazy);
  // The same for a PEM file decoded a block at a time.
  void AdoptPem(std::shared_ptr<const MappedFile> file, std::unique_ptr<PemBodyDecoder> pem,
                std::size_t block);

  std::shared_ptr<const Parsed> parsed_;
};

// The two signature AlgorithmIdentifiers of crl, each in DER as libcrypto decodes it: the
// one beside the signature (CertificateList.signatureAlgorithm) into outer, the one inside
// the signed part (TBSCertList.signature) into inner. False, with both empty, when either
// cannot be read or encoded.
bool CrlSignatureAlgorithmDer(const X509_CRL* crl, std::vector<unsigned char>& outer,
                              std::vector<unsigned char>& inner);

// True when the two are equal, parameters included (an absent, a NULL and an empty OCTET
// STRING parameter all differ); false too when they cannot be read. A CRL for which this is
// false is not a valid CRL, whatever its signature.
bool CrlSignatureAlgorithmsMatch(const X509_CRL* crl);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_OPENSSL_CRL_H_
