// The certificate extension records.

#include <string>
#include <vector>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Certificate.h"

namespace OstrelSDK {
namespace Common {

X509Extenstion::X509Extenstion() : critical(false) {}
X509Extenstion::X509Extenstion(const std::string& name) : name(name), critical(false) {}
X509Extenstion::X509Extenstion(const std::string& name, bool critical,
                               const std::vector<unsigned char>& value)
    : name(name), critical(critical), value(value) {}
X509Extenstion::X509Extenstion(const X509Extenstion& other) = default;
X509Extenstion& X509Extenstion::operator=(const X509Extenstion& other) = default;
X509Extenstion::~X509Extenstion() = default;

std::string X509Extenstion::GetValueAsString() const {
  std::string text;
  BytesUtility::Copy(value, text);
  return text;
}

std::string X509Extenstion::ToString() const { return name + " : " + GetValueAsString(); }

BasicConstraints::BasicConstraints() : isCA(false), pathLenConstraint(-1) {}
BasicConstraints::BasicConstraints(bool isCA, int pathLenConstraint)
    : isCA(isCA), pathLenConstraint(pathLenConstraint) {}
BasicConstraints::BasicConstraints(const BasicConstraints& other) = default;
BasicConstraints& BasicConstraints::operator=(const BasicConstraints& other) = default;

const int KeyUsage::DIGITALSIGNATURE;
const int KeyUsage::NONREPUDIATION;
const int KeyUsage::KEYENCIPHERMENT;
const int KeyUsage::DATAENCIPHERMENT;
const int KeyUsage::KEYAGREEMENT;
const int KeyUsage::KEYCERTSIGN;
const int KeyUsage::CRLSIGN;
const int KeyUsage::ENCIPHERONLY;
const int KeyUsage::DECIPHERONLY;

KeyUsage::KeyUsage(int usage) : usage(usage) {}
KeyUsage::KeyUsage(const KeyUsage& other) = default;
KeyUsage& KeyUsage::operator=(const KeyUsage& other) = default;
bool KeyUsage::HasUsage(int bits) const { return (bits & usage) != 0; }

const int ExtendedKeyUsage::SSLSERVER;
const int ExtendedKeyUsage::SSLCLIENT;
const int ExtendedKeyUsage::SMIME;
const int ExtendedKeyUsage::CODESIGN;
const int ExtendedKeyUsage::SGC;
const int ExtendedKeyUsage::OCSPSIGN;
const int ExtendedKeyUsage::TIMESTAMP;

ExtendedKeyUsage::ExtendedKeyUsage(int usage) : usage(usage) {}
ExtendedKeyUsage::ExtendedKeyUsage(const ExtendedKeyUsage& other) = default;
ExtendedKeyUsage& ExtendedKeyUsage::operator=(const ExtendedKeyUsage& other) = default;
bool ExtendedKeyUsage::HasUsage(int bits) const { return (bits & usage) != 0; }

const int GeneralName::TYPE_OTHERNAME;
const int GeneralName::TYPE_EMAIL;
const int GeneralName::TYPE_DNS;
const int GeneralName::TYPE_X400;
const int GeneralName::TYPE_DIRNAME;
const int GeneralName::TYPE_EDIPARTY;
const int GeneralName::TYPE_URI;
const int GeneralName::TYPE_IPADD;
const int GeneralName::TYPE_RID;

GeneralName::GeneralName() : type(0) {}
GeneralName::GeneralName(const GeneralName& other) = default;
GeneralName& GeneralName::operator=(const GeneralName& other) = default;
GeneralName::~GeneralName() = default;

GeneralNames::GeneralNames() = default;
GeneralNames::GeneralNames(const GeneralNames& other) = default;
GeneralNames& GeneralNames::operator=(const GeneralNames& other) = default;
GeneralNames::~GeneralNames() = default;

std::vector<std::string> GeneralNames::GetNames(int type) const {
  std::vector<std::string> found;
  for (const GeneralName& n : names) {
    if (n.type == type) found.push_back(n.name);
  }
  return found;
}

const int DistPoint::REASON_UNUSED;
const int DistPoint::REASON_KEY_COMPROMISE;
const int DistPoint::REASON_CA_COMPROMISE;
const int DistPoint::REASON_AFFILIATION_CHANGED;
const int DistPoint::REASON_SUPERSEDED;
const int DistPoint::REASON_CESSATION_OF_OPERATION;
const int DistPoint::REASON_CERTIFICATE_HOLD;

DistPoint::DistPoint() : reasons(0) {}
DistPoint::DistPoint(const DistPoint& other) = default;
DistPoint& DistPoint::operator=(const DistPoint& other) = default;
DistPoint::~DistPoint() = default;
bool DistPoint::HasReason(int bits) { return (bits & reasons) != 0; }

AuthorityInfoAccess::AuthorityInfoAccess() : locationType(0) {}
AuthorityInfoAccess::AuthorityInfoAccess(const AuthorityInfoAccess& other) = default;
AuthorityInfoAccess& AuthorityInfoAccess::operator=(const AuthorityInfoAccess& other) = default;
AuthorityInfoAccess::~AuthorityInfoAccess() = default;

}  // namespace Common
}  // namespace OstrelSDK
