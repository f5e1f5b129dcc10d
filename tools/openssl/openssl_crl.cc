// A CRL module over OpenSSL's libcrypto.

#include "openssl/openssl_crl.h"

#include <openssl/x509v3.h>

#include <openssl/err.h>
#include <openssl/objects.h>

#include <climits>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/openssl_support.h"

namespace ostrel {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Common::X509Extenstion;

namespace {

// The entry's CRLReason, 0 when it has none. The common DER form (ENUMERATED, one
// content byte) is read directly; anything else goes through OpenSSL's decoder.
int ReasonOf(const X509_REVOKED* revoked) {
  const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(revoked);
  if (extensions == nullptr) return 0;
  const int at = X509v3_get_ext_by_NID(extensions, NID_crl_reason, -1);
  if (at < 0) return 0;
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509v3_get_ext(extensions, at));
  const unsigned char* bytes = ASN1_STRING_get0_data(data);
  if (ASN1_STRING_length(data) == 3 && bytes[0] == V_ASN1_ENUMERATED && bytes[1] == 1 &&
      bytes[2] < 0x80) {
    return bytes[2];
  }
  int critical = 0;
  auto* reason = static_cast<ASN1_ENUMERATED*>(
      X509_REVOKED_get_ext_d2i(revoked, NID_crl_reason, &critical, nullptr));
  if (reason == nullptr) {
    ERR_clear_error();
    return 0;
  }
  const long value = ASN1_ENUMERATED_get(reason);
  ASN1_ENUMERATED_free(reason);
  return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
}

// True when the entry has a critical extension that RFC 5280 5.3 does not define.
bool HasUnknownCriticalExtension(const X509_REVOKED* revoked) {
  const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(revoked);
  const int count = sk_X509_EXTENSION_num(extensions);
  for (int i = 0; i < count; ++i) {
    X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    if (X509_EXTENSION_get_critical(extension) == 0) continue;
    const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(extension));
    if (nid != NID_crl_reason && nid != NID_hold_instruction_code &&
        nid != NID_invalidity_date && nid != NID_certificate_issuer) {
      return true;
    }
  }
  return false;
}

// The DER of the entry's certificateIssuer extension value, or null when it has none.
const ASN1_OCTET_STRING* CertificateIssuerOf(const X509_REVOKED* revoked) {
  const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(revoked);
  const int at = X509v3_get_ext_by_NID(extensions, NID_certificate_issuer, -1);
  if (at < 0) return nullptr;
  return X509_EXTENSION_get_data(X509v3_get_ext(extensions, at));
}

}  // namespace

OpenSslCrl::OpenSslCrl(const std::vector<unsigned char>& encoded) { Decode(encoded); }

void OpenSslCrl::Decode(const std::vector<unsigned char>& encoded) {
  crl_.reset(ParseDerOrPem<X509_CRL>(encoded, "X509 CRL", "CRL", OstrelException::CRLFORMAT,
                                     d2i_X509_CRL, PEM_read_bio_X509_CRL, X509_CRL_free),
             X509_CRL_free);
}

std::vector<unsigned char> OpenSslCrl::GetEncoded() const {
  return crl_ ? EncodeDer<X509_CRL>(crl_.get(), i2d_X509_CRL, OstrelException::CRLFORMAT)
              : std::vector<unsigned char>();
}

std::string OpenSslCrl::GetEncodedText() const {
  return crl_ ? EncodePem<X509_CRL>(crl_.get(), PEM_write_bio_X509_CRL) : "";
}

int OpenSslCrl::GetVersion() const {
  return crl_ ? static_cast<int>(X509_CRL_get_version(crl_.get())) : 0;
}

DN OpenSslCrl::GetIssuer() const {
  return crl_ ? NameToDn(X509_CRL_get_issuer(crl_.get())) : DN();
}

Date OpenSslCrl::GetThisUpdate() const {
  return crl_ ? LocalDate(X509_CRL_get0_lastUpdate(crl_.get())) : Date();
}

Date OpenSslCrl::GetNextUpdate() const {
  return crl_ ? LocalDate(X509_CRL_get0_nextUpdate(crl_.get())) : Date();
}

bool OpenSslCrl::HasNextUpdate() const {
  return crl_ && X509_CRL_get0_nextUpdate(crl_.get()) != nullptr;
}

std::string OpenSslCrl::GetSignatureAlgorithm() const {
  if (!crl_) return "";
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(crl_.get(), nullptr, &algorithm);
  return AlgorithmName(algorithm);
}

std::vector<X509Extenstion> OpenSslCrl::GetExtensions() const {
  return crl_ ? ExtensionsOf(X509_CRL_get0_extensions(crl_.get()))
              : std::vector<X509Extenstion>();
}

int OpenSslCrl::GetEntryCount() const {
  if (!crl_) return 0;
  const int count = sk_X509_REVOKED_num(X509_CRL_get_REVOKED(crl_.get()));
  return count < 0 ? 0 : count;  // -1 stands for an absent list
}

bool OpenSslCrl::VerifySignature(EVP_PKEY* key) const {
  ERR_clear_error();
  return crl_ && key != nullptr && X509_CRL_verify(crl_.get(), key) == 1;
}

OpenSslCrl::EntryScan OpenSslCrl::GetEntriesByIssuer(
    const std::function<X509CRLEntries&(const std::string& issuer)>& store_for) const {
  EntryScan scan;
  const STACK_OF(X509_REVOKED)* revoked = crl_ ? X509_CRL_get_REVOKED(crl_.get()) : nullptr;
  const int count = revoked != nullptr ? sk_X509_REVOKED_num(revoked) : 0;
  std::vector<std::pair<std::string, X509CRLEntries*>> stores;
  X509CRLEntries* store = nullptr;
  auto select = [&](const std::string& issuer) {
    for (const auto& known : stores) {
      if (known.first == issuer) {
        store = known.second;
        return;
      }
    }
    store = &store_for(issuer);
    stores.emplace_back(issuer, store);
  };
  select("");
  X509CRLEntry entry;
  for (int i = 0; i < count; ++i) {
    const X509_REVOKED* item = sk_X509_REVOKED_value(revoked, i);
    if (const ASN1_OCTET_STRING* issuer = CertificateIssuerOf(item)) {
      const unsigned char* bytes = ASN1_STRING_get0_data(issuer);
      select(std::string(reinterpret_cast<const char*>(bytes),
                         static_cast<std::size_t>(ASN1_STRING_length(issuer))));
    }
    scan.unknown_critical = scan.unknown_critical || HasUnknownCriticalExtension(item);
    entry.serialNumber = SerialText(X509_REVOKED_get0_serialNumber(item));
    entry.revocationDate = LocalDate(X509_REVOKED_get0_revocationDate(item));
    entry.reasonCode = ReasonOf(item);
    store->Add(entry);
  }
  for (const auto& known : stores) known.second->AddFinal();
  scan.count = count;
  return scan;
}

void OpenSslCrl::GetEntries(X509CRLEntries& store) const {
  // Progressable's hooks are not const; reporting does not change the list.
  auto& self = const_cast<OpenSslCrl&>(*this);
  const STACK_OF(X509_REVOKED)* revoked =
      crl_ ? X509_CRL_get_REVOKED(crl_.get()) : nullptr;
  const int count = revoked != nullptr ? sk_X509_REVOKED_num(revoked) : 0;
  self.Begin(count);
  try {
    X509CRLEntry entry;
    const ASN1_TIME* last_time = nullptr;
    for (int i = 0; i < count; ++i) {
      const X509_REVOKED* item = sk_X509_REVOKED_value(revoked, i);
      entry.serialNumber = SerialText(X509_REVOKED_get0_serialNumber(item));
      // Lists made in batches repeat a date many times over: convert each new one once.
      const ASN1_TIME* time = X509_REVOKED_get0_revocationDate(item);
      if (last_time == nullptr || ASN1_STRING_cmp(time, last_time) != 0) {
        entry.revocationDate = LocalDate(time);
        last_time = time;
      }
      entry.reasonCode = ReasonOf(item);
      store.Add(entry);
      self.Run(i);
    }
    store.AddFinal();
  } catch (...) {
    self.Error();
    throw;
  }
  self.End();
}

}  // namespace ostrel
