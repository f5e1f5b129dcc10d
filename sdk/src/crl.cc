// Crl: the engine's OpenSslCrl behind the public class.

#include "OstrelSDK/Pki/Crl.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <utility>

#include "openssl/mapped_file.h"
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

// Runs read, which reads the list's bytes (of a mapped file, the mapping). A file cut
// short or written since it was mapped is what it throws, whatever read made of the
// zeros it got or the engine's errors about them; the engine's other errors as
// PkiExceptions about the list. Not run at all once the file changed: nothing is read
// again of a list that already failed (a count that threw is not asked again).
void ReadBytes(const Crl& crl, const std::function<void()>& read) {
  internal::ThrowIfChanged(crl);
  try {
    read();
  } catch (const OstrelException& e) {
    internal::ThrowIfChanged(crl);
    throw internal::ErrorAbout(e, NameOf(crl));
  }
  internal::ThrowIfChanged(crl);
}

}  // namespace

namespace internal {

void ThrowIfChanged(const Crl& crl) {
  const auto& impl = Access::Of(crl);
  const std::shared_ptr<const ostrel::MappedFile> file =
      impl ? impl->file.lock() : std::shared_ptr<const ostrel::MappedFile>();
  if (file && file->Modified()) {
    throw Fault(OstrelException::OPENFILE, impl->name, "changed while it was read");
  }
}

}  // namespace internal

Crl::Crl() = default;
Crl::Crl(const Crl& other) = default;
Crl& Crl::operator=(const Crl& other) = default;
Crl::~Crl() = default;

Crl Crl::FromFile(const std::string& path) {
  try {
    const OpenSslCrl::FileOptions options;
    auto file = std::make_shared<const ostrel::MappedFile>(path, options.max_size,
                                                           OstrelException::CRLFORMAT);
    Impl impl{OpenSslCrl::FromFile(file, options), path, file};
    return Access::Make<Crl>(std::move(impl));
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, path);
  }
}

Crl Crl::FromMemory(const std::vector<unsigned char>& bytes, const std::string& name) {
  try {
    return Access::Make<Crl>(Impl{OpenSslCrl(bytes), name, {}});  // no file
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, name);
  }
}

void Crl::Decode(const std::vector<unsigned char>& encoded) { *this = FromMemory(encoded); }

std::vector<unsigned char> Crl::GetEncoded() const {
  std::vector<unsigned char> der;
  ReadBytes(*this, [&] { der = Engine(*this).GetEncoded(); });
  return der;
}
std::string Crl::GetEncodedText() const {
  std::string text;
  ReadBytes(*this, [&] { text = Engine(*this).GetEncodedText(); });
  return text;
}
int Crl::GetVersion() const { return Engine(*this).GetVersion(); }
Common::DN Crl::GetIssuer() const { return Engine(*this).GetIssuer(); }
Common::Date Crl::GetThisUpdate() const { return Engine(*this).GetThisUpdate(); }
Common::Date Crl::GetNextUpdate() const { return Engine(*this).GetNextUpdate(); }
std::string Crl::GetSignatureAlgorithm() const { return Engine(*this).GetSignatureAlgorithm(); }
std::vector<Common::X509Extenstion> Crl::GetExtensions() const {
  return Engine(*this).GetExtensions();
}

void Crl::GetEntries(Common::X509CRLEntries& store) const {
  ReadBytes(*this, [&] { Engine(*this).GetEntries(store); });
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
  // Counted once, then kept: its file is still checked on every call.
  int count = 0;
  ReadBytes(*this, [&] { count = Engine(*this).GetEntryCount(); });
  return count;
}

bool Crl::SignatureVerifiesWith(const Certificate& signer) const {
  const X509* cert = internal::EngineCert(signer).Native();
  if (cert == nullptr || !HasCrl()) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  bool verifies = false;
  // A hash of the signed bytes made by an earlier pass may answer: the file is checked
  // all the same.
  ReadBytes(*this, [&] { verifies = key != nullptr && Engine(*this).VerifySignature(key); });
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
