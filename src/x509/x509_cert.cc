// X509Cert's rendering and validity check, and X509Crl.

#include <string>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "frame/messages.h"

namespace OstrelSDK {
namespace Common {

X509Cert::X509Cert() = default;
X509Cert::X509Cert(const X509Cert&) = default;
X509Cert& X509Cert::operator=(const X509Cert&) = default;
X509Cert::~X509Cert() = default;

std::string X509Cert::ToString(const std::string& separator) const {
  std::string text;
  // One more than the zero-based version, without overflow for INT_MAX.
  text += internal::kLabelVersion + std::to_string(static_cast<long long>(GetVersion()) + 1);
  text += separator;
  text += internal::kLabelSerialNumber + GetSerialNumber(1) + separator;
  text += internal::kLabelNotBefore + GetNotBefore().ToString() + separator;
  text += internal::kLabelNotAfter + GetNotAfter().ToString() + separator;
  text += internal::kLabelIssuer + GetIssuer().ToString() + separator;
  text += internal::kLabelSubject + GetSubject().ToString() + separator;
  text +=
      internal::kLabelPublicKey + separator + HexCoding(':', 20).Encode(GetPublicKey()) + separator;
  text += internal::kLabelEncoded + separator + GetEncodedText() + separator;
  return text;
}

void X509Cert::checkValidity(const Date& date) const {
  if (!(date >= GetNotBefore())) throw OstrelException(OstrelException::CERTEXPIRED);
  if (!(date <= GetNotAfter())) throw OstrelException(OstrelException::CERTEXPIRED);
}

void X509Cert::checkValidity() const { checkValidity(Date::Now()); }

X509Crl::X509Crl() = default;
X509Crl::X509Crl(const X509Crl&) = default;
X509Crl& X509Crl::operator=(const X509Crl&) = default;
X509Crl::~X509Crl() = default;

}  // namespace Common
}  // namespace OstrelSDK
