/// \file
/// The certificate model: the abstract certificate and CRL interfaces that the kit's
/// certificate and CRL modules implement, with the certificate's text rendering and
/// validity check, and the value records of certificate extensions.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_CERTIFICATE_H_
#define OSTRELSDK_COMMON_CERTIFICATE_H_

#include <string>
#include <vector>

#include "OstrelSDK/Common/Export.h"
#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {

class X509CRLEntries;

/// A certificate extension as it stands in the certificate: identifier, criticality and
/// the raw value bytes.
///
/// The kit's certificate modules fill it; which text name holds (a dotted object
/// identifier or a name) is theirs to choose.
class OSTREL_COMMON_API X509Extenstion {
 public:
  /// Empty name, not critical, empty value.
  X509Extenstion();
  /// Not critical, empty value.
  /// \param name  the extension's identifier
  explicit X509Extenstion(const std::string& name);
  /// Sets all three fields.
  /// \param name      the extension's identifier
  /// \param critical  whether the extension is marked critical
  /// \param value     the extension's value bytes
  X509Extenstion(const std::string& name, bool critical, const std::vector<unsigned char>& value);
  /// Copies all three fields.
  /// \param other  the extension to copy
  X509Extenstion(const X509Extenstion& other);
  /// Copies all three fields.
  /// \param other  the extension to copy
  /// \return this extension
  X509Extenstion& operator=(const X509Extenstion& other);
  /// Releases the fields.
  virtual ~X509Extenstion();

  /// The value bytes as characters, one per byte, zeros included.
  /// \return a text of value.size() characters
  std::string GetValueAsString() const;
  /// name, " : ", then the raw value bytes (not hex); critical is not shown.
  /// \return the text form; " : " for an empty name and value
  std::string ToString() const;

  std::string name;                  ///< The extension's identifier, as text.
  bool critical;                     ///< Whether the extension is marked critical.
  std::vector<unsigned char> value;  ///< The extension's value bytes.
};

/// The basic constraints extension: whether the subject is a CA, and how many
/// certificates may follow it in a path.
class OSTREL_COMMON_API BasicConstraints {
 public:
  /// Not a CA, no path length constraint (-1).
  BasicConstraints();
  /// Sets both fields.
  /// \param isCA               the subject is a certification authority
  /// \param pathLenConstraint  the path length constraint, -1 for none
  BasicConstraints(bool isCA, int pathLenConstraint);
  /// Copies both fields.
  /// \param other  the record to copy
  BasicConstraints(const BasicConstraints& other);
  /// Copies both fields.
  /// \param other  the record to copy
  /// \return this record
  BasicConstraints& operator=(const BasicConstraints& other);

  bool isCA;              ///< The subject is a certification authority.
  int pathLenConstraint;  ///< The path length constraint; -1 when none is given.
};

/// Key usage bits: 1 shifted left by the bit's number in the X.509 key usage bit string.
class OSTREL_COMMON_API KeyUsage {
 public:
  static const int DIGITALSIGNATURE = 1;  ///< digitalSignature (bit 0)
  static const int NONREPUDIATION = 2;    ///< nonRepudiation, contentCommitment (bit 1)
  static const int KEYENCIPHERMENT = 4;   ///< keyEncipherment (bit 2)
  static const int DATAENCIPHERMENT = 8;  ///< dataEncipherment (bit 3)
  static const int KEYAGREEMENT = 16;     ///< keyAgreement (bit 4)
  static const int KEYCERTSIGN = 32;      ///< keyCertSign (bit 5)
  static const int CRLSIGN = 64;          ///< cRLSign (bit 6)
  static const int ENCIPHERONLY = 128;    ///< encipherOnly (bit 7)
  static const int DECIPHERONLY = 256;    ///< decipherOnly (bit 8)

  /// Stores the bit set.
  /// \param usage  a bit set of the constants above
  explicit KeyUsage(int usage);
  /// Copies the bit set.
  /// \param other  the record to copy
  KeyUsage(const KeyUsage& other);
  /// Copies the bit set.
  /// \param other  the record to copy
  /// \return this record
  KeyUsage& operator=(const KeyUsage& other);

  /// True when any of bits is set.
  /// \param bits  one or more of the constants above, or-ed together
  /// \return (bits & usage) != 0; false for 0
  bool HasUsage(int bits) const;

  int usage;  ///< The bit set of the constants above.
};

/// Extended key usage: one bit per recognised key purpose.
class OSTREL_COMMON_API ExtendedKeyUsage {
 public:
  static const int SSLSERVER = 1;   ///< SSL/TLS server authentication
  static const int SSLCLIENT = 2;   ///< SSL/TLS client authentication
  static const int SMIME = 4;       ///< e-mail protection
  static const int CODESIGN = 8;    ///< code signing
  static const int SGC = 16;        ///< server gated cryptography
  static const int OCSPSIGN = 32;   ///< OCSP response signing
  static const int TIMESTAMP = 64;  ///< time stamping

  /// Stores the bit set.
  /// \param usage  a bit set of the constants above
  explicit ExtendedKeyUsage(int usage);
  /// Copies the bit set.
  /// \param other  the record to copy
  ExtendedKeyUsage(const ExtendedKeyUsage& other);
  /// Copies the bit set.
  /// \param other  the record to copy
  /// \return this record
  ExtendedKeyUsage& operator=(const ExtendedKeyUsage& other);

  /// True when any of bits is set.
  /// \param bits  one or more of the constants above, or-ed together
  /// \return (bits & usage) != 0; false for 0
  bool HasUsage(int bits) const;

  int usage;  ///< The bit set of the constants above.
};

/// One general name; type is the context tag of its X.509 alternative.
class OSTREL_COMMON_API GeneralName {
 public:
  static const int TYPE_OTHERNAME = 0;  ///< otherName
  static const int TYPE_EMAIL = 1;      ///< rfc822Name, an e-mail address
  static const int TYPE_DNS = 2;        ///< dNSName
  static const int TYPE_X400 = 3;       ///< x400Address
  static const int TYPE_DIRNAME = 4;    ///< directoryName
  static const int TYPE_EDIPARTY = 5;   ///< ediPartyName
  static const int TYPE_URI = 6;        ///< uniformResourceIdentifier
  static const int TYPE_IPADD = 7;      ///< iPAddress
  static const int TYPE_RID = 8;        ///< registeredID

  /// Type 0, empty name.
  GeneralName();
  /// Copies both fields.
  /// \param other  the name to copy
  GeneralName(const GeneralName& other);
  /// Copies both fields.
  /// \param other  the name to copy
  /// \return this name
  GeneralName& operator=(const GeneralName& other);
  /// Releases the name.
  ~GeneralName();

  int type;          ///< Which kind of name: one of the TYPE_ constants.
  std::string name;  ///< The name, as text.
};

/// General names in the order they were put in.
class OSTREL_COMMON_API GeneralNames {
 public:
  /// An empty list.
  GeneralNames();
  /// Copies the list.
  /// \param other  the list to copy
  GeneralNames(const GeneralNames& other);
  /// Copies the list.
  /// \param other  the list to copy
  /// \return this list
  GeneralNames& operator=(const GeneralNames& other);
  /// Releases the list.
  ~GeneralNames();

  /// The names of the given type, in list order, duplicates repeated.
  /// \param type  a GeneralName TYPE_ constant (any other value finds nothing)
  /// \return the matching names; empty when none matches
  std::vector<std::string> GetNames(int type) const;

  std::vector<GeneralName> names;  ///< The names, in the order they were put in.
};

/// One CRL distribution point. Reason flags: 1 shifted left by the bit's number in the
/// X.509 reason flags (bits 7 and 8 have no constant).
///
/// These are bit masks, unlike the enumerated reason codes of X509CRLEntry.
class OSTREL_COMMON_API DistPoint {
 public:
  static const int REASON_UNUSED = 1;                   ///< unused (bit 0)
  static const int REASON_KEY_COMPROMISE = 2;           ///< keyCompromise (bit 1)
  static const int REASON_CA_COMPROMISE = 4;            ///< cACompromise (bit 2)
  static const int REASON_AFFILIATION_CHANGED = 8;      ///< affiliationChanged (bit 3)
  static const int REASON_SUPERSEDED = 16;              ///< superseded (bit 4)
  static const int REASON_CESSATION_OF_OPERATION = 32;  ///< cessationOfOperation (bit 5)
  static const int REASON_CERTIFICATE_HOLD = 64;        ///< certificateHold (bit 6)

  /// Both name lists empty, no reasons.
  DistPoint();
  /// Copies all three fields.
  /// \param other  the distribution point to copy
  DistPoint(const DistPoint& other);
  /// Copies all three fields.
  /// \param other  the distribution point to copy
  /// \return this distribution point
  DistPoint& operator=(const DistPoint& other);
  /// Releases the name lists.
  ~DistPoint();

  /// True when any of bits is set.
  /// \param bits  one or more of the REASON_ constants, or-ed together
  /// \return (bits & reasons) != 0; false for 0
  bool HasReason(int bits);

  GeneralNames distPointNames;  ///< The names under which the point is reached.
  int reasons;                  ///< The REASON_ bits that this point covers; 0 for none.
  GeneralNames crlIssuerNames;  ///< The names of the CRL's issuer.
};

/// One access description of the authority information access extension.
class OSTREL_COMMON_API AuthorityInfoAccess {
 public:
  /// Empty method and location, location type 0.
  AuthorityInfoAccess();
  /// Copies all three fields.
  /// \param other  the description to copy
  AuthorityInfoAccess(const AuthorityInfoAccess& other);
  /// Copies all three fields.
  /// \param other  the description to copy
  /// \return this description
  AuthorityInfoAccess& operator=(const AuthorityInfoAccess& other);
  /// Releases the fields.
  ~AuthorityInfoAccess();

  std::string accessMethod;  ///< The access method, as text.
  int locationType;          ///< The kind of location: a GeneralName TYPE_ constant.
  std::string location;      ///< The access location, as text.
};

/// A parsed X.509 certificate, implemented by a certificate module.
///
/// The library adds two services that rest only on the pure virtual operations: the
/// text rendering ToString() and the validity check checkValidity(). Every result is
/// returned by value and belongs to the caller.
class OSTREL_COMMON_API X509Cert {
 public:
  /// No data.
  X509Cert();
  /// Nothing to copy.
  /// \param other  the certificate to copy
  X509Cert(const X509Cert& other);
  /// Nothing to copy.
  /// \param other  the certificate to copy
  /// \return this certificate
  X509Cert& operator=(const X509Cert& other);
  /// Virtual, for the implementations.
  virtual ~X509Cert();

  /// Loads a certificate from DER or PEM bytes.
  /// \param encoded  the certificate's encoding
  /// \throws OstrelException CERTFORMAT on bad input
  virtual void Decode(const std::vector<unsigned char>& encoded) = 0;
  /// The DER encoding.
  /// \return the certificate's DER bytes
  virtual std::vector<unsigned char> GetEncoded() const = 0;
  /// The signature algorithm.
  /// \return its name, as the implementing module writes it
  virtual std::string GetSignatureAlgorithm() const = 0;
  /// The encoding as text.
  /// \return the text form of the encoding (for example PEM), shown by ToString()
  virtual std::string GetEncodedText() const = 0;
  /// Counted from zero: a version 3 certificate gives 2.
  /// \return the version number minus one
  virtual int GetVersion() const = 0;
  /// The serial number as text; this library passes 1.
  /// \param form  which text form; its meaning is the implementing module's
  /// \return the serial number, shown by ToString() as returned
  virtual std::string GetSerialNumber(int form) const = 0;
  /// The public key as raw bytes.
  /// \return the key bytes, shown in hex by ToString()
  virtual std::vector<unsigned char> GetPublicKey() const = 0;
  /// The first moment of the validity period.
  /// \return notBefore, as a Date with no time zone
  virtual Date GetNotBefore() const = 0;
  /// The last moment of the validity period.
  /// \return notAfter, as a Date with no time zone
  virtual Date GetNotAfter() const = 0;
  /// The issuer's name.
  /// \return the issuer
  virtual DN GetIssuer() const = 0;
  /// The subject's name.
  /// \return the subject
  virtual DN GetSubject() const = 0;
  /// The extensions in the order of the certificate.
  /// \return the extension records
  virtual std::vector<X509Extenstion> GetExtensions() const = 0;

  /// Eight labelled entries (GBK labels), each ended by separator: version, serial
  /// number, start and end dates, issuer, subject, the public key in hex (':' between
  /// bytes, 20 bytes a line) and the encoded text. The public key and the encoded text
  /// follow their labels after a separator of their own.
  /// \param separator  the text that ends each entry, for example "\n"
  /// \return the rendering
  /// \throws OstrelException whatever an implementing operation throws (nothing is
  ///         caught; the text built so far is discarded)
  std::string ToString(const std::string& separator) const;

  /// Checks the validity period against date, compared field by field with no
  /// time-zone conversion; both bounds are inclusive, to the second.
  /// \param date  the moment to check
  /// \throws OstrelException CERTEXPIRED when date lies before GetNotBefore() or after
  ///         GetNotAfter() (the same item for both)
  void checkValidity(const Date& date) const;
  /// The same against the current local date and time (Date::Now()).
  /// \throws OstrelException CERTEXPIRED when now lies outside the validity period
  void checkValidity() const;
};

/// A parsed certificate revocation list, implemented by a CRL module.
///
/// The library calls none of its operations; it defines the interface that the kit's
/// CRL modules and their callers share.
class OSTREL_COMMON_API X509Crl {
 public:
  /// No data.
  X509Crl();
  /// Nothing to copy.
  /// \param other  the CRL to copy
  X509Crl(const X509Crl& other);
  /// Nothing to copy.
  /// \param other  the CRL to copy
  /// \return this CRL
  X509Crl& operator=(const X509Crl& other);
  /// Virtual, for the implementations.
  virtual ~X509Crl();

  /// Loads a CRL from DER or PEM bytes.
  /// \param encoded  the CRL's encoding
  /// \throws OstrelException CRLFORMAT on bad input
  virtual void Decode(const std::vector<unsigned char>& encoded) = 0;
  /// The DER encoding.
  /// \return the CRL's DER bytes
  virtual std::vector<unsigned char> GetEncoded() const = 0;
  /// The encoding as text.
  /// \return the text form of the encoding (for example PEM)
  virtual std::string GetEncodedText() const = 0;
  /// Counted from zero: a version 2 CRL gives 1.
  /// \return the version number minus one
  virtual int GetVersion() const = 0;
  /// The issuer's name.
  /// \return the CRL's issuer
  virtual DN GetIssuer() const = 0;
  /// When this CRL was issued.
  /// \return thisUpdate
  virtual Date GetThisUpdate() const = 0;
  /// When the next CRL is due.
  /// \return nextUpdate, as the implementing module represents it
  virtual Date GetNextUpdate() const = 0;
  /// The signature algorithm.
  /// \return its name, as the implementing module writes it
  virtual std::string GetSignatureAlgorithm() const = 0;
  /// The CRL extensions in the order of the CRL.
  /// \return the extension records
  virtual std::vector<X509Extenstion> GetExtensions() const = 0;
  /// Adds every revoked entry, serial in normal form, then calls the store's AddFinal.
  /// \param store  the store to fill (any X509CRLEntries); entries are added to what it
  ///               holds
  virtual void GetEntries(X509CRLEntries& store) const = 0;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CERTIFICATE_H_
