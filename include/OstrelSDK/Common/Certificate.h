// The certificate model: the abstract certificate and CRL interfaces that the kit's
// certificate and CRL modules implement, with the certificate's text rendering and
// validity check, and the value records of certificate extensions.

#ifndef OSTRELSDK_COMMON_CERTIFICATE_H_
#define OSTRELSDK_COMMON_CERTIFICATE_H_

#include <string>
#include <vector>

#include "OstrelSDK/Common/Export.h"
#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {

class X509CRLEntries;

// A certificate extension as it stands in the certificate: identifier, criticality and
// the raw value bytes.
class OSTREL_COMMON_API X509Extenstion {
 public:
  X509Extenstion();
  // Not critical, empty value.
  explicit X509Extenstion(const std::string& name);
  X509Extenstion(const std::string& name, bool critical, const std::vector<unsigned char>& value);
  X509Extenstion(const X509Extenstion& other);
  X509Extenstion& operator=(const X509Extenstion& other);
  virtual ~X509Extenstion();

  // The value bytes as characters, one per byte, zeros included.
  std::string GetValueAsString() const;
  // name, " : ", then the raw value bytes; critical is not shown.
  std::string ToString() const;

  std::string name;
  bool critical;
  std::vector<unsigned char> value;
};

class OSTREL_COMMON_API BasicConstraints {
 public:
  // Not a CA, no path length constraint (-1).
  BasicConstraints();
  BasicConstraints(bool isCA, int pathLenConstraint);
  BasicConstraints(const BasicConstraints& other);
  BasicConstraints& operator=(const BasicConstraints& other);

  bool isCA;
  int pathLenConstraint;
};

// Key usage bits: 1 shifted left by the bit's number in the X.509 key usage bit string.
class OSTREL_COMMON_API KeyUsage {
 public:
  static const int DIGITALSIGNATURE = 1;
  static const int NONREPUDIATION = 2;
  static const int KEYENCIPHERMENT = 4;
  static const int DATAENCIPHERMENT = 8;
  static const int KEYAGREEMENT = 16;
  static const int KEYCERTSIGN = 32;
  static const int CRLSIGN = 64;
  static const int ENCIPHERONLY = 128;
  static const int DECIPHERONLY = 256;

  explicit KeyUsage(int usage);
  KeyUsage(const KeyUsage& other);
  KeyUsage& operator=(const KeyUsage& other);

  // True when any of bits is set.
  bool HasUsage(int bits) const;

  int usage;
};

// Extended key usage: one bit per recognised key purpose.
class OSTREL_COMMON_API ExtendedKeyUsage {
 public:
  static const int SSLSERVER = 1;
  static const int SSLCLIENT = 2;
  static const int SMIME = 4;
  static const int CODESIGN = 8;
  static const int SGC = 16;
  static const int OCSPSIGN = 32;
  static const int TIMESTAMP = 64;

  explicit ExtendedKeyUsage(int usage);
  ExtendedKeyUsage(const ExtendedKeyUsage& other);
  ExtendedKeyUsage& operator=(const ExtendedKeyUsage& other);

  // True when any of bits is set.
  bool HasUsage(int bits) const;

  int usage;
};

// One general name; type is the context tag of its X.509 alternative.
class OSTREL_COMMON_API GeneralName {
 public:
  static const int TYPE_OTHERNAME = 0;
  static const int TYPE_EMAIL = 1;
  static const int TYPE_DNS = 2;
  static const int TYPE_X400 = 3;
  static const int TYPE_DIRNAME = 4;
  static const int TYPE_EDIPARTY = 5;
  static const int TYPE_URI = 6;
  static const int TYPE_IPADD = 7;
  static const int TYPE_RID = 8;

  // Type 0, empty name.
  GeneralName();
  GeneralName(const GeneralName& other);
  GeneralName& operator=(const GeneralName& other);
  ~GeneralName();

  int type;
  std::string name;
};

// General names in the order they were put in.
class OSTREL_COMMON_API GeneralNames {
 public:
  GeneralNames();
  GeneralNames(const GeneralNames& other);
  GeneralNames& operator=(const GeneralNames& other);
  ~GeneralNames();

  // The names of the given type, in list order, duplicates repeated.
  std::vector<std::string> GetNames(int type) const;

  std::vector<GeneralName> names;
};

// One CRL distribution point. Reason flags: 1 shifted left by the bit's number in the
// X.509 reason flags (bits 7 and 8 have no constant).
class OSTREL_COMMON_API DistPoint {
 public:
  static const int REASON_UNUSED = 1;
  static const int REASON_KEY_COMPROMISE = 2;
  static const int REASON_CA_COMPROMISE = 4;
  static const int REASON_AFFILIATION_CHANGED = 8;
  static const int REASON_SUPERSEDED = 16;
  static const int REASON_CESSATION_OF_OPERATION = 32;
  static const int REASON_CERTIFICATE_HOLD = 64;

  DistPoint();
  DistPoint(const DistPoint& other);
  DistPoint& operator=(const DistPoint& other);
  ~DistPoint();

  // True when any of bits is set.
  bool HasReason(int bits);

  GeneralNames distPointNames;
  int reasons;
  GeneralNames crlIssuerNames;
};

// One access description of the authority information access extension.
class OSTREL_COMMON_API AuthorityInfoAccess {
 public:
  AuthorityInfoAccess();
  AuthorityInfoAccess(const AuthorityInfoAccess& other);
  AuthorityInfoAccess& operator=(const AuthorityInfoAccess& other);
  ~AuthorityInfoAccess();

  std::string accessMethod;
  int locationType;  // a GeneralName TYPE_ constant
  std::string location;
};

// A parsed X.509 certificate, implemented by a certificate module.
class OSTREL_COMMON_API X509Cert {
 public:
  X509Cert();
  X509Cert(const X509Cert& other);
  X509Cert& operator=(const X509Cert& other);
  virtual ~X509Cert();

  // Loads a certificate from DER or PEM bytes; throws CERTFORMAT on bad input.
  virtual void Decode(const std::vector<unsigned char>& encoded) = 0;
  // The DER encoding.
  virtual std::vector<unsigned char> GetEncoded() const = 0;
  virtual std::string GetSignatureAlgorithm() const = 0;
  // The encoding as text.
  virtual std::string GetEncodedText() const = 0;
  // Counted from zero: a version 3 certificate gives 2.
  virtual int GetVersion() const = 0;
  // The serial number as text; this library passes 1.
  virtual std::string GetSerialNumber(int form) const = 0;
  virtual std::vector<unsigned char> GetPublicKey() const = 0;
  virtual Date GetNotBefore() const = 0;
  virtual Date GetNotAfter() const = 0;
  virtual DN GetIssuer() const = 0;
  virtual DN GetSubject() const = 0;
  virtual std::vector<X509Extenstion> GetExtensions() const = 0;

  // Eight labelled entries (GBK labels), each ended by separator: version, serial
  // number, start and end dates, issuer, subject, the public key in hex (':' between
  // bytes, 20 bytes a line) and the encoded text.
  std::string ToString(const std::string& separator) const;

  // Throws CERTEXPIRED when date lies before GetNotBefore() or after GetNotAfter(),
  // compared field by field; both bounds are inclusive.
  void checkValidity(const Date& date) const;
  // The same against the current local date and time.
  void checkValidity() const;
};

// A parsed certificate revocation list, implemented by a CRL module.
class OSTREL_COMMON_API X509Crl {
 public:
  X509Crl();
  X509Crl(const X509Crl& other);
  X509Crl& operator=(const X509Crl& other);
  virtual ~X509Crl();

  // Loads a CRL from DER or PEM bytes; throws CRLFORMAT on bad input.
  virtual void Decode(const std::vector<unsigned char>& encoded) = 0;
  virtual std::vector<unsigned char> GetEncoded() const = 0;
  virtual std::string GetEncodedText() const = 0;
  // Counted from zero.
  virtual int GetVersion() const = 0;
  virtual DN GetIssuer() const = 0;
  virtual Date GetThisUpdate() const = 0;
  virtual Date GetNextUpdate() const = 0;
  virtual std::string GetSignatureAlgorithm() const = 0;
  virtual std::vector<X509Extenstion> GetExtensions() const = 0;
  // Adds every revoked entry, serial in normal form, then calls the store's AddFinal.
  virtual void GetEntries(X509CRLEntries& store) const = 0;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CERTIFICATE_H_
