/// \file
/// The exception of the Pki library: a CommonDll9 OstrelException that also carries its
/// text in UTF-8, naming the input concerned and what is wrong with it.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_ERROR_H_
#define OSTRELSDK_PKI_ERROR_H_

#include <memory>
#include <string>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Pki/Export.h"

namespace OstrelSDK {
/// The public-key-infrastructure library (libOstrelPki): certificates and CRLs read by
/// libcrypto, CRL indexes, and certification path validation with revocation.
namespace Pki {

/// What the Pki library throws. Its item is one of CommonDll9's predefined items (for
/// example OstrelException::CERTFORMAT for a certificate that does not decode), with the
/// item's own GBK message and details as that library defines them; Utf8Text() gives the
/// same error as UTF-8 text for people: the input as it was named (a file name as given,
/// byte for byte), then what is wrong. A handler for OstrelException catches it too.
class OSTREL_PKI_API PkiException : public Common::OstrelException {
 public:
  /// Carries a copy of item and the text "input: fault" ("fault" when input is "").
  /// \param item  the error, a predefined item perhaps with details appended
  /// \param input  the input concerned as it was named, UTF-8; "" for none
  /// \param fault  what is wrong with it, UTF-8
  PkiException(const Common::ExceptionItem& item, const std::string& input,
               const std::string& fault);
  /// Copies the item and shares the text.
  /// \param other  the exception to copy
  PkiException(const PkiException& other);
  /// Copies the item and shares the text.
  /// \param other  the exception to copy
  /// \return this exception
  PkiException& operator=(const PkiException& other);
  /// Releases the item and the text.
  ~PkiException() override;

  /// The error for people, UTF-8: the input as named ("certs/a.pem", "memory"), ": ",
  /// what is wrong ("not a certificate: ..."). Valid while the exception lives.
  /// \return the text, never null
  const char* Utf8Text() const;
  /// The input the error is about, as it was named; "" when none.
  /// \return the name, UTF-8 (a file name as given)
  std::string Input() const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTRELSDK_PKI_ERROR_H_
