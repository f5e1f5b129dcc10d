/// \file
/// A certificate read by libcrypto, behind CommonDll9's X509Cert interface, with the
/// facts it holds as typed values.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_CERTIFICATE_H_
#define OSTRELSDK_PKI_CERTIFICATE_H_

#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Pki/Export.h"

namespace OstrelSDK {
namespace Pki {

struct Access;

/// The subject public key of a certificate.
class OSTREL_PKI_API KeyInfo {
 public:
  /// No key: empty texts, 0 bits.
  KeyInfo();
  /// Copies the facts.
  /// \param other  the facts to copy
  KeyInfo(const KeyInfo& other);
  /// Copies the facts.
  /// \param other  the facts to copy
  /// \return these facts
  KeyInfo& operator=(const KeyInfo& other);
  /// Releases them.
  ~KeyInfo();

  /// The key's algorithm.
  /// \return libcrypto's long name ("rsaEncryption", "id-ecPublicKey")
  std::string Algorithm() const;
  /// The algorithm's OID.
  /// \return the dotted OID
  std::string Oid() const;
  /// The key's size.
  /// \return bits; 0 when libcrypto cannot read the key
  int Bits() const;
  /// The curve of an EC key.
  /// \return its short name ("prime256v1"); "" for other keys
  std::string Curve() const;

 private:
  /// The library's own access to the record behind the object.
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

/// One extension of a certificate or CRL.
class OSTREL_PKI_API ExtensionInfo {
 public:
  /// No extension: empty texts, not critical.
  ExtensionInfo();
  /// Copies the facts.
  /// \param other  the facts to copy
  ExtensionInfo(const ExtensionInfo& other);
  /// Copies the facts.
  /// \param other  the facts to copy
  /// \return these facts
  ExtensionInfo& operator=(const ExtensionInfo& other);
  /// Releases them.
  ~ExtensionInfo();

  /// The extension's OID.
  /// \return the dotted OID
  std::string Oid() const;
  /// Its name.
  /// \return libcrypto's short name ("basicConstraints"); "" when it has none
  std::string Name() const;
  /// The critical flag.
  /// \return true when critical
  bool Critical() const;
  /// The extnValue's content.
  /// \return upper-case hex
  std::string Value() const;

 private:
  /// The library's own access to the record behind the object.
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

/// An X.509 certificate parsed by libcrypto. Copies share the parsed certificate, which
/// nothing changes but Decode (which gives the object a new one). A default-made object
/// holds no certificate: its getters give empty values.
///
/// Certificates are read as DER, PEM (CERTIFICATE, X509 CERTIFICATE or TRUSTED
/// CERTIFICATE blocks) or a certs-only PKCS#7 (DER or PEM). Every load throws
/// PkiException, naming the input (a file as given, "memory" or the name passed) and the
/// fault: OstrelException::OPENFILE for a file that cannot be read, CERTFORMAT for bytes
/// that hold no certificate or a bad one, or a PKCS#7 with signers, content or CRLs.
///
/// Thread safety: the const members may be called from several threads at once.
class OSTREL_PKI_API Certificate final : public Common::X509Cert {
 public:
  /// Holds no certificate.
  Certificate();
  /// Shares other's certificate.
  /// \param other  the certificate to copy
  Certificate(const Certificate& other);
  /// Shares other's certificate.
  /// \param other  the certificate to copy
  /// \return this certificate
  Certificate& operator=(const Certificate& other);
  /// Releases this object's share.
  ~Certificate() override;

  /// The first certificate of the file at path ("-": standard input).
  /// \param path  the file's name, used as given in errors
  /// \return the certificate
  /// \throws PkiException OPENFILE, CERTFORMAT
  static Certificate FromFile(const std::string& path);
  /// The first certificate of bytes.
  /// \param bytes  DER, PEM or certs-only PKCS#7
  /// \param name  what errors call the input
  /// \return the certificate
  /// \throws PkiException CERTFORMAT
  static Certificate FromMemory(const std::vector<unsigned char>& bytes,
                                const std::string& name = "memory");
  /// Every certificate of the file at path, in order: a PEM bundle, a certs-only PKCS#7
  /// or one DER certificate.
  /// \param path  the file's name, used as given in errors
  /// \return the certificates, at least one
  /// \throws PkiException OPENFILE, CERTFORMAT (none there, or one bad: the fault says
  ///         which, counted from 1)
  static std::vector<Certificate> BundleFromFile(const std::string& path);
  /// Every certificate of bytes, as BundleFromFile reads a file.
  /// \param bytes  the bundle's bytes
  /// \param name  what errors call the input
  /// \return the certificates, at least one
  /// \throws PkiException CERTFORMAT
  static std::vector<Certificate> BundleFromMemory(const std::vector<unsigned char>& bytes,
                                                   const std::string& name = "memory");

  /// Decodes one certificate (DER or PEM); on failure the object keeps what it held.
  /// \param encoded  the certificate's bytes
  /// \throws PkiException CERTFORMAT
  void Decode(const std::vector<unsigned char>& encoded) override;
  /// The DER encoding.
  /// \return the DER bytes; empty without a certificate
  std::vector<unsigned char> GetEncoded() const override;
  /// The signature algorithm.
  /// \return libcrypto's long name ("sha256WithRSAEncryption")
  std::string GetSignatureAlgorithm() const override;
  /// The PEM text.
  /// \return the PEM block
  std::string GetEncodedText() const override;
  /// Counted from zero: a version 3 certificate gives 2.
  /// \return the version number minus one
  int GetVersion() const override;
  /// The serial in its normal form (upper-case hex of the magnitude, "-" in front when
  /// negative), whatever form is asked.
  /// \param form  unused
  /// \return the serial number
  std::string GetSerialNumber(int form) const override;
  /// The subjectPublicKey BIT STRING's content (PKCS#1 key for RSA, the point for EC).
  /// \return the key bytes
  std::vector<unsigned char> GetPublicKey() const override;
  /// The first moment of the validity period, local time.
  /// \return notBefore
  Common::Date GetNotBefore() const override;
  /// The last moment of the validity period, local time.
  /// \return notAfter
  Common::Date GetNotAfter() const override;
  /// The issuer in the DN record's fields (GBK; SubjectText and IssuerText are complete).
  /// \return the issuer
  Common::DN GetIssuer() const override;
  /// The subject in the DN record's fields (GBK).
  /// \return the subject
  Common::DN GetSubject() const override;
  /// Each extension's OID, criticality and value.
  /// \return the extensions, in order
  std::vector<Common::X509Extenstion> GetExtensions() const override;

  /// True when the object holds a certificate.
  /// \return whether one was loaded
  bool HasCertificate() const;
  /// The subject in full as RFC 4514 text ("CN=valid,O=Ostrel Sample,C=CN").
  /// \return UTF-8; "" without a certificate
  std::string SubjectText() const;
  /// The issuer in full as RFC 4514 text.
  /// \return UTF-8; "" without a certificate
  std::string IssuerText() const;
  /// The serial in decimal, "-" in front when negative.
  /// \return the serial number
  std::string SerialDecimal() const;
  /// notBefore as seconds since 1970-01-01 00:00:00 UTC.
  /// \return the seconds
  long long NotBeforeSeconds() const;
  /// notAfter as seconds since 1970-01-01 00:00:00 UTC.
  /// \return the seconds
  long long NotAfterSeconds() const;
  /// The signature algorithm's dotted OID.
  /// \return the OID; "" without a certificate
  std::string SignatureAlgorithmOid() const;
  /// SHA-256 of the DER, upper-case hex.
  /// \return 64 hex digits; "" without a certificate
  std::string Sha256Fingerprint() const;
  /// SHA-1 of the DER, upper-case hex.
  /// \return 40 hex digits; "" without a certificate
  std::string Sha1Fingerprint() const;
  /// The subject public key.
  /// \return its algorithm, size and curve
  KeyInfo Key() const;
  /// The extensions with their names.
  /// \return the extensions, in order
  std::vector<ExtensionInfo> Extensions() const;
  /// The name the certificate was loaded under: the file as given, the name passed with
  /// the bytes, or "memory".
  /// \return the input's name; "" for a default-made object
  std::string InputName() const;

 private:
  /// The library's own access to the record behind the object.
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTRELSDK_PKI_CERTIFICATE_H_
