// What the SDK's classes hold (their pimpl records) and the helpers they share: turning
// the engine's errors into PkiExceptions, reading input files.

#ifndef OSTREL_SDK_SRC_PKI_INTERNAL_H_
#define OSTREL_SDK_SRC_PKI_INTERNAL_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Pki/Certificate.h"
#include "OstrelSDK/Pki/Crl.h"
#include "OstrelSDK/Pki/CrlIndex.h"
#include "OstrelSDK/Pki/Error.h"
#include "crlindex/crl_index_file.h"
#include "openssl/mapped_file.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"

namespace OstrelSDK {
namespace Pki {

struct Certificate::Impl {
  ostrel::OpenSslCert cert;
  std::string name;
};

struct KeyInfo::Impl {
  std::string algorithm;
  std::string oid;
  int bits = 0;
  std::string curve;
};

struct ExtensionInfo::Impl {
  std::string oid;
  std::string name;
  bool critical = false;
  std::string value;
};

struct Crl::Impl {
  ostrel::OpenSslCrl crl;
  std::string name;
  // The mapping of its file while the list reads from it (its DER, or PEM decoded a block
  // at a time); none for a list in memory, or one decoded whole when it was loaded.
  std::weak_ptr<const ostrel::MappedFile> file;
};

struct CrlIndex::Impl {
  std::shared_ptr<ostrel::crlindex::CrlIndexFile> file;
  std::string name;
};

// The one way into the public classes' records, for the library's own code.
struct Access {
  template <typename T>
  static const std::shared_ptr<const typename T::Impl>& Of(const T& object) {
    return object.impl_;
  }
  template <typename T>
  static T Make(typename T::Impl impl) {
    T object;
    object.impl_ = std::make_shared<const typename T::Impl>(std::move(impl));
    return object;
  }
  template <typename T, typename... Fields>
  static T Build(Fields&&... fields) {
    return Make<T>(typename T::Impl{std::forward<Fields>(fields)...});
  }
  template <typename T>
  static void Set(T& object, typename T::Impl impl) {
    object.impl_ = std::make_shared<const typename T::Impl>(std::move(impl));
  }
};

namespace internal {

// A PkiException of item about input: the item's English words, then the details the
// engine appended to it ("not a valid certificate: PEM block 'X' is not a certificate").
PkiException ErrorAbout(const Common::OstrelException& e, const std::string& input);

// A PkiException of item about input with fault as its words; fault also goes into the
// item as a detail.
PkiException Fault(const Common::ExceptionItem& item, const std::string& input,
                   const std::string& fault);

// The bytes of the file at path ("-": standard input), at most max_size of them. Throws
// PkiException OPENFILE for a file that cannot be read, is not a regular file or a pipe,
// or is larger.
std::vector<unsigned char> ReadInput(const std::string& path, std::size_t max_size);

// Throws PkiException OPENFILE (input: the object's name; "changed while it was read") when
// the mapped file behind crl or index was cut short or written since it was mapped: what
// was read of it may be zeros or another content. Each object's own file only; a fault of
// any other mapping of the process leaves it answering.
void ThrowIfChanged(const Crl& crl);
void ThrowIfChanged(const CrlIndex& index);

// The engine's objects behind the public ones.
const ostrel::OpenSslCert& EngineCert(const Certificate& cert);
Certificate WrapCert(ostrel::OpenSslCert cert, const std::string& name);
// The facts of a CRL's extensions as the public records.
std::vector<ExtensionInfo> CrlExtensionInfos(const X509_CRL* crl);

}  // namespace internal
}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTREL_SDK_SRC_PKI_INTERNAL_H_
