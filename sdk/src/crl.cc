// Crl: the engine's OpenSslCrl behind the public class.

#include "OstrelSDK/Pki/Crl.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <utility>

#include "openssl/openssl_support.h"
#include "pki_internal.h"

namespace OstrelSDK {
namespace Pki {
namespace {

using Common::OstrelException;
using ostrel::OpenSslCrl;

const OpenSslCrl& Engine(const Crl& crl) {
  static const OpenSslCrl kEmpty;
  const auto& impl = Access::Of(crl);
  return impl ? impl->crl : kEmpty;
}

const std::string& NameOf(const Crl& crl) {
  static const std::string kNone;
  const auto& impl = Access::Of(crl);
  return impl ? impl->name : kNone;
}

}  // namespace

Crl::Crl() = default;
Crl::Crl(const Crl& other) = default;
Crl& Crl::operator=(const Crl& other) = default;
Crl::~Crl() = default;

Crl Crl::FromFile(const std::string& path) {
  try {
    return Access::Make<Crl>(Impl{OpenSslCrl::FromFile(path, OpenSslCrl::FileOptions()), path});
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, path);
  }
}

Crl Crl::FromMemory(const std::vector<unsigned char>& bytes, const std::string& name) {
  try {
    return Access::Make<Crl>(Impl{OpenSslCrl(bytes), name});
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, name);
  }
}

void Crl::Decode(const std::vector<unsigned char>& encoded) { *this = FromMemory(encoded); }

std::vector<unsigned char> Crl::GetEncoded() const { return Engine(*this).GetEncoded(); }
std::string Crl::GetEncodedText() const { return Engine(*this).GetEncodedText(); }
int Crl::GetVersion() const { return Engine(*this).GetVersion(); }
Common::DN Crl::GetIssuer() const { return Engine(*this).GetIssuer(); }
Common::Date Crl::GetThisUpdate() const { return Engine(*this).GetThisUpdate(); }
Common::Date Crl::GetNextUpdate() const { return Engine(*this).GetNextUpdate(); }
std::string Crl::GetSignatureAlgorithm() const { return Engine(*this).GetSignatureAlgorithm(); }
std::vector<Common::X509Extenstion> Crl::GetExtensions() const {
  return Engine(*this).GetExtensions();
}

void Crl::GetEntries(Common::X509CRLEntries& store) const {
  try {
    Engine(*this).GetEntries(store);
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, NameOf(*this));
  }
}

bool Crl::HasCrl() const { return Engine(*this).Native() != nullptr; }
std::string Crl::IssuerText() const { return Engine(*this).GetIssuerText(); }

long long Crl::ThisUpdateSeconds() const {
  const X509_CRL* native = Engine(*this).Native();
  long long seconds = 0;
  if (native != nullptr) ostrel::UtcSeconds(X509_CRL_get0_lastUpdate(native), seconds);
  return seconds;
}

bool Crl::HasNextUpdate() const { return Engine(*this).HasNextUpdate(); }

long long Crl::NextUpdateSeconds() const {
  const X509_CRL* native = Engine(*this).Native();
  long long seconds = 0;
  if (native != nullptr && X509_CRL_get0_nextUpdate(native) != nullptr) {
    ostrel::UtcSeconds(X509_CRL_get0_nextUpdate(native), seconds);
  }
  return seconds;
}

int Crl::EntryCount() const {
  try {
    return Engine(*this).GetEntryCount();
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, NameOf(*this));
  }
}

bool Crl::SignatureVerifiesWith(const Certificate& signer) const {
  const X509* cert = internal::EngineCert(signer).Native();
  if (cert == nullptr || !HasCrl()) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  const bool verifies = key != nullptr && Engine(*this).VerifySignature(key);
  ERR_clear_error();
  return verifies;
}

std::vector<ExtensionInfo> Crl::Extensions() const {
  const X509_CRL* native = Engine(*this).Native();
  return native == nullptr ? std::vector<ExtensionInfo>() : internal::CrlExtensionInfos(native);
}

std::string Crl::InputName() const { return NameOf(*this); }

}  // namespace Pki
}  // namespace OstrelSDK
