// Certificate: the engine's OpenSslCert behind the public class.

#include "OstrelSDK/Pki/Certificate.h"

#include <openssl/x509.h>

#include <cstddef>
#include <utility>

#include "openssl/cert_facts.h"
#include "openssl/openssl_support.h"
#include "pki_internal.h"

namespace OstrelSDK {
namespace Pki {
namespace {

using Common::OstrelException;
using ostrel::OpenSslCert;

// A file of certificates is read whole; larger ones are refused before they are read.
constexpr std::size_t kMaxBundleSize = std::size_t{64} << 20;

// Stands in for a certificate object that has no record, so the accessors below can forward
// without a null test of their own. It is a function-local static because EngineCert hands out a
// reference to it that must outlive the call.
const OpenSslCert& Empty() {
  static const OpenSslCert kEmpty;
  return kEmpty;
}

// Takes the vector by value so that each engine certificate can be moved out of it. The order is
// kept, which FromFile and FromMemory rely on when they take the first one, and all of them get
// the same name: InputName does not tell the members of a bundle apart.
std::vector<Certificate> Wrap(std::vector<OpenSslCert> certs, const std::string& name) {
  std::vector<Certificate> wrapped;
  wrapped.reserve(certs.size());
  for (OpenSslCert& cert : certs) wrapped.push_back(internal::WrapCert(std::move(cert), name));
  return wrapped;
}

// Serves certificates and CRLs alike, and keeps the order of the facts without dropping repeats.
std::vector<ExtensionInfo> ExtensionInfos(const std::vector<ostrel::ExtensionFact>& facts) {
  std::vector<ExtensionInfo> infos;
  infos.reserve(facts.size());
  for (const ostrel::ExtensionFact& fact : facts) {
    // The arguments go by position, OID before name. Key passes the name before the OID, and since
    // both are strings a swap would compile.
    infos.push_back(
        Access::Build<ExtensionInfo>(fact.id.oid, fact.id.name, fact.critical, fact.der));
  }
  return infos;
}

}  // namespace

namespace internal {

// The reference points into the record behind cert, or to the shared empty certificate when there
// is none. Do not use it after cert is gone or has been given other contents by Decode.
const OpenSslCert& EngineCert(const Certificate& cert) {
  const auto& impl = Access::Of(cert);
  return impl ? impl->cert : Empty();
}

Certificate WrapCert(OpenSslCert cert, const std::string& name) {
  return Access::Build<Certificate>(std::move(cert), name);
}

// crl goes to CrlFactsOf untested, so the caller rules out null first, as Crl::Extensions does.
std::vector<ExtensionInfo> CrlExtensionInfos(const X509_CRL* crl) {
  return ExtensionInfos(ostrel::CrlFactsOf(crl).extensions);
}

}  // namespace internal

// A default-built KeyInfo has no record. Each accessor tests for that and answers "" or 0 instead
// of dereferencing null; ExtensionInfo below keeps the same rule.
KeyInfo::KeyInfo() = default;
KeyInfo::KeyInfo(const KeyInfo& other) = default;
KeyInfo& KeyInfo::operator=(const KeyInfo& other) = default;
KeyInfo::~KeyInfo() = default;
std::string KeyInfo::Algorithm() const { return impl_ ? impl_->algorithm : ""; }
std::string KeyInfo::Oid() const { return impl_ ? impl_->oid : ""; }
int KeyInfo::Bits() const { return impl_ ? impl_->bits : 0; }
std::string KeyInfo::Curve() const { return impl_ ? impl_->curve : ""; }

ExtensionInfo::ExtensionInfo() = default;
ExtensionInfo::ExtensionInfo(const ExtensionInfo& other) = default;
ExtensionInfo& ExtensionInfo::operator=(const ExtensionInfo& other) = default;
ExtensionInfo::~ExtensionInfo() = default;
std::string ExtensionInfo::Oid() const { return impl_ ? impl_->oid : ""; }
std::string ExtensionInfo::Name() const { return impl_ ? impl_->name : ""; }
bool ExtensionInfo::Critical() const { return impl_ && impl_->critical; }
std::string ExtensionInfo::Value() const { return impl_ ? impl_->value : ""; }

Certificate::Certificate() = default;
Certificate::Certificate(const Certificate& other) = default;
Certificate& Certificate::operator=(const Certificate& other) = default;
Certificate::~Certificate() = default;

// Decodes the whole bundle and keeps the first certificate: a file holding leaf, intermediate and
// root gives the leaf. front() needs a non-empty vector, so this depends on the decoding throwing
// when it finds no certificate.
Certificate Certificate::FromFile(const std::string& path) { return BundleFromFile(path).front(); }

Certificate Certificate::FromMemory(const std::vector<unsigned char>& bytes,
                                    const std::string& name) {
  return BundleFromMemory(bytes, name).front();
}

std::vector<Certificate> Certificate::BundleFromFile(const std::string& path) {
  // ReadInput runs before BundleFromMemory is entered, so its errors do not pass through the
  // handler there. The path doubles as the name given to every certificate.
  return BundleFromMemory(internal::ReadInput(path, kMaxBundleSize), path);
}

std::vector<Certificate> Certificate::BundleFromMemory(const std::vector<unsigned char>& bytes,
                                                       const std::string& name) {
  try {
    return Wrap(ostrel::DecodeCertificates(bytes), name);
  } catch (const OstrelException& e) {
    // Adds the input's name to the engine's error. Exceptions of other types pass through
    // unchanged.
    throw internal::ErrorAbout(e, name);
  }
}

void Certificate::Decode(const std::vector<unsigned char>& encoded) {
  try {
    // The engine certificate is built before Set is called, so bytes that fail to decode leave
    // this object as it was. On success InputName becomes "memory", whatever it was before.
    Access::Set(*this, Impl{OpenSslCert(encoded), "memory"});
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, "memory");
  }
}

// From here on the plain getters forward to the engine certificate. For an object without a record
// they answer what a default-built OpenSslCert does.
std::vector<unsigned char> Certificate::GetEncoded() const {
  return internal::EngineCert(*this).GetEncoded();
}
std::string Certificate::GetSignatureAlgorithm() const {
  return internal::EngineCert(*this).GetSignatureAlgorithm();
}
std::string Certificate::GetEncodedText() const {
  return internal::EngineCert(*this).GetEncodedText();
}
int Certificate::GetVersion() const { return internal::EngineCert(*this).GetVersion(); }
std::string Certificate::GetSerialNumber(int form) const {
  return internal::EngineCert(*this).GetSerialNumber(form);
}
std::vector<unsigned char> Certificate::GetPublicKey() const {
  return internal::EngineCert(*this).GetPublicKey();
}
Common::Date Certificate::GetNotBefore() const {
  return internal::EngineCert(*this).GetNotBefore();
}
Common::Date Certificate::GetNotAfter() const { return internal::EngineCert(*this).GetNotAfter(); }
Common::DN Certificate::GetIssuer() const { return internal::EngineCert(*this).GetIssuer(); }
Common::DN Certificate::GetSubject() const { return internal::EngineCert(*this).GetSubject(); }
std::vector<Common::X509Extenstion> Certificate::GetExtensions() const {
  return internal::EngineCert(*this).GetExtensions();
}

// Tests the same null pointer that the methods below check before they hand the certificate to
// libcrypto or CertFactsOf.
bool Certificate::HasCertificate() const { return internal::EngineCert(*this).Native() != nullptr; }

std::string Certificate::SubjectText() const {
  return internal::EngineCert(*this).GetSubjectText();
}
std::string Certificate::IssuerText() const { return internal::EngineCert(*this).GetIssuerText(); }

// Nothing is kept here between calls: CertFactsOf is asked again each time for a single field, as
// it is by the fingerprints, Key and Extensions.
std::string Certificate::SerialDecimal() const {
  const X509* native = internal::EngineCert(*this).Native();
  return native == nullptr ? "" : ostrel::CertFactsOf(native).serial_decimal;
}

// Gives 0 when there is no certificate, which is also the value of 1970-01-01 00:00:00 UTC.
// HasCertificate tells the two apart.
long long Certificate::NotBeforeSeconds() const {
  const X509* native = internal::EngineCert(*this).Native();
  long long seconds = 0;
  if (native != nullptr) ostrel::UtcSeconds(X509_get0_notBefore(native), seconds);
  return seconds;
}

long long Certificate::NotAfterSeconds() const {
  const X509* native = internal::EngineCert(*this).Native();
  long long seconds = 0;
  // The time returned by libcrypto belongs to the certificate and must not be freed here.
  if (native != nullptr) ostrel::UtcSeconds(X509_get0_notAfter(native), seconds);
  return seconds;
}

std::string Certificate::SignatureAlgorithmOid() const {
  const X509* native = internal::EngineCert(*this).Native();
  return native == nullptr ? "" : ostrel::CertFactsOf(native).signature_algorithm.oid;
}

// Two objects without a certificate both give "", so check HasCertificate before taking equal
// fingerprints for equal certificates.
std::string Certificate::Sha256Fingerprint() const {
  const X509* native = internal::EngineCert(*this).Native();
  return native == nullptr ? "" : ostrel::CertFactsOf(native).sha256;
}

std::string Certificate::Sha1Fingerprint() const {
  const X509* native = internal::EngineCert(*this).Native();
  return native == nullptr ? "" : ostrel::CertFactsOf(native).sha1;
}

KeyInfo Certificate::Key() const {
  const X509* native = internal::EngineCert(*this).Native();
  if (native == nullptr) return KeyInfo();
  // Kept in a local so that one call to CertFactsOf supplies all four values.
  const ostrel::CertFacts facts = ostrel::CertFactsOf(native);
  return Access::Build<KeyInfo>(facts.public_key_algorithm.name, facts.public_key_algorithm.oid,
                                facts.public_key_bits, facts.curve);
}

std::vector<ExtensionInfo> Certificate::Extensions() const {
  const X509* native = internal::EngineCert(*this).Native();
  if (native == nullptr) return {};
  return ExtensionInfos(ostrel::CertFactsOf(native).extensions);
}

std::string Certificate::InputName() const { return impl_ ? impl_->name : ""; }

}  // namespace Pki
}  // namespace OstrelSDK
