// A CRL module over OpenSSL's libcrypto.

#ifndef OSTREL_TOOLS_OPENSSL_OPENSSL_CRL_H_
#define OSTREL_TOOLS_OPENSSL_OPENSSL_CRL_H_

#include <openssl/x509.h>

#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"

namespace ostrel {

// A certificate revocation list. OpenSSL parses its header and extensions; the revoked
// entries are read straight from the DER, which the object keeps, each time they are
// asked for (OpenSSL parses them only where they are not in canonical DER, with the same
// answers). Copies share the parsed list, which Decode replaces. GetEntries reports its
// progress to the attached sink: Begin with the number of entries, Run with each entry's
// index, End (or Error when it fails).
class OpenSslCrl final : public OstrelSDK::Common::X509Crl,
                         public OstrelSDK::Common::Progressable {
 public:
  OpenSslCrl() = default;
  // Decodes encoded; throws CRLFORMAT on bad input.
  explicit OpenSslCrl(const std::vector<unsigned char>& encoded);
  // The same, taking encoded over: DER is kept without a copy, PEM text is released as
  // soon as it is decoded. encoded is left empty.
  explicit OpenSslCrl(std::vector<unsigned char>&& encoded);

  // DER, or PEM (the first X509 CRL block). Throws CRLFORMAT on anything else, and then
  // holds what it held before: with OpenSSL's reason for bad DER, naming the block found
  // for PEM of another kind ("PEM block 'CERTIFICATE' is not a CRL"), for a thisUpdate,
  // nextUpdate or revocation date that is not a valid time, and for an entry whose
  // reasonCode or certificateIssuer extension does not decode or is repeated (which
  // makes OpenSSL mark the list invalid) or whose reason code is beyond int.
  void Decode(const std::vector<unsigned char>& encoded) override;
  // The same, taking encoded over as the constructor does; encoded is left empty.
  void Decode(std::vector<unsigned char>&& encoded);
  // The DER as decoded (the bytes its signature covers, exactly as given).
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
  // the entry's reason extension or 0), in list order, then calls store.AddFinal().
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
      const std::function<OstrelSDK::Common::X509CRLEntries&(const std::string& issuer)>&
          store_for) const;

  // True when the list's signature verifies with key; on false OpenSSL's reasons are
  // queued (TakeOpenSslErrors). The signature is checked over the list's own bytes.
  bool VerifySignature(EVP_PKEY* key) const;

  // Number of revoked entries; 0 when the list has none.
  int GetEntryCount() const;
  // True when the list gives a next update.
  bool HasNextUpdate() const;
  // The parsed header and extensions (issuer, updates, signature algorithm, CRL
  // extensions), or null. Its revoked list may be left out: read entries through
  // GetEntries or GetEntriesByIssuer, never through this. OpenSSL's fingerprint of it
  // (X509_CRL_match) then covers the header only.
  const X509_CRL* Native() const;

 private:
  struct Parsed;
  // Parses der (the list's DER) and, when all of it is good, makes it the held list.
  void Adopt(std::vector<unsigned char> der);

  std::shared_ptr<const Parsed> parsed_;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_OPENSSL_CRL_H_
