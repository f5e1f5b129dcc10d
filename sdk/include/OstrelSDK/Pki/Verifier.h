/// \file
/// Certification path validation with revocation (RFC 5280): the options, the verdict
/// and its problems as values, and the verifier.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_VERIFIER_H_
#define OSTRELSDK_PKI_VERIFIER_H_

#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Pki/Certificate.h"
#include "OstrelSDK/Pki/Crl.h"
#include "OstrelSDK/Pki/CrlIndex.h"
#include "OstrelSDK/Pki/Export.h"
#include "OstrelSDK/Pki/ProblemCode.h"

namespace OstrelSDK {
namespace Pki {

/// The rules paths are judged by.
enum class Profile {
  kRfc5280,  ///< RFC 5280 as libcrypto and the verifier apply it
  kWebPki,   ///< RFC 5280 plus the Web PKI's rules for subscriber and CA certificates
};

/// Key usage bits asked of the leaf (combine with |).
enum KeyUsageBit : unsigned {
  kDigitalSignature = 0x80,  ///< digitalSignature
  kNonRepudiation = 0x40,    ///< nonRepudiation (contentCommitment)
  kKeyEncipherment = 0x20,   ///< keyEncipherment
  kDataEncipherment = 0x10,  ///< dataEncipherment
  kKeyAgreement = 0x08,      ///< keyAgreement
  kKeyCertSign = 0x04,       ///< keyCertSign
  kCrlSign = 0x02,           ///< cRLSign
  kEncipherOnly = 0x01,      ///< encipherOnly
  kDecipherOnly = 0x8000,    ///< decipherOnly
};

/// What a Verifier is built from: trust anchors, intermediates, CRLs and indexes, the
/// time, and what is asked of the leaf. Setters return the object, so that calls chain.
/// Loading members (AddAnchorFile...) throw PkiException as Certificate and Crl do.
class OSTREL_PKI_API VerifyOptions {
 public:
  /// No anchors, no CRLs, the time of construction, revocation checked, RFC 5280.
  VerifyOptions();
  /// Copies every option (certificates and CRLs are shared).
  /// \param other  the options to copy
  VerifyOptions(const VerifyOptions& other);
  /// Copies every option.
  /// \param other  the options to copy
  /// \return these options
  VerifyOptions& operator=(const VerifyOptions& other);
  /// Releases the options.
  ~VerifyOptions();

  /// A trust anchor: a path may end at it, self-signed or not.
  /// \param anchor  the certificate
  /// \return these options
  VerifyOptions& AddAnchor(const Certificate& anchor);
  /// Every certificate of a file as trust anchors, or of every regular file of a
  /// directory (in name order; files without a certificate are passed over).
  /// \param path  a file or a directory
  /// \return these options
  /// \throws PkiException OPENFILE, CERTFORMAT; OPENFILE for a directory without any
  ///         certificate file
  VerifyOptions& AddAnchorFile(const std::string& path);
  /// Use libcrypto's default store (the system's CA certificates) when no anchor is
  /// given.
  /// \param use  whether to
  /// \return these options
  VerifyOptions& UseSystemStore(bool use);
  /// A certificate paths may be built through.
  /// \param intermediate  the certificate
  /// \return these options
  VerifyOptions& AddIntermediate(const Certificate& intermediate);
  /// Every certificate of a file as intermediates.
  /// \param path  the file
  /// \return these options
  /// \throws PkiException OPENFILE, CERTFORMAT
  VerifyOptions& AddIntermediateFile(const std::string& path);
  /// A CRL. Its header is read when the Verifier is made, its entries the first time
  /// it answers for a certificate.
  /// \param crl  the CRL; reported under its InputName
  /// \return these options
  VerifyOptions& AddCrl(const Crl& crl);
  /// A CRL index, judged as the CRL it was made from (its recorded signer must be a CRL
  /// signer the verifier accepts).
  /// \param index  the open index; reported under its InputName
  /// \return these options
  VerifyOptions& AddCrlIndex(const CrlIndex& index);
  /// The time everything is judged at.
  /// \param seconds  seconds since 1970-01-01 00:00:00 UTC
  /// \return these options
  VerifyOptions& SetTime(long long seconds);
  /// Whether the revocation status of the path is checked (on by default).
  /// \param check  false: the path alone is validated
  /// \return these options
  VerifyOptions& CheckRevocation(bool check);
  /// The leaf must be for this DNS host name (its subjectAltName dNSName entries).
  /// \param host  the name (U-labels are converted to A-labels)
  /// \return these options
  /// \throws PkiException CODING when host is no host name
  VerifyOptions& SetPeerHost(const std::string& host);
  /// The leaf must be for this IP address (its iPAddress entries).
  /// \param ip  IPv4 dotted quad or IPv6 text
  /// \return these options
  /// \throws PkiException CODING when ip is no address
  VerifyOptions& SetPeerIp(const std::string& ip);
  /// The leaf must be for this email address (its rfc822Name entries).
  /// \param email  a mailbox: local part, "\@", domain
  /// \return these options
  /// \throws PkiException CODING when email is no mailbox
  VerifyOptions& SetPeerEmail(const std::string& email);
  /// The extended key usage asked of the leaf.
  /// \param purpose  server, client, code, email, timestamp, ocsp, any, or a dotted OID
  /// \return these options
  /// \throws PkiException CODING for another text
  VerifyOptions& SetPurpose(const std::string& purpose);
  /// Key usage bits the leaf must assert.
  /// \param bits  KeyUsageBit values combined with |
  /// \return these options
  VerifyOptions& SetKeyUsage(unsigned bits);
  /// At most this many intermediate certificates between a certificate and its anchor.
  /// \param depth  the bound; negative: none
  /// \return these options
  VerifyOptions& SetMaxDepth(int depth);
  /// The rules paths are judged by.
  /// \param profile  the profile
  /// \return these options
  VerifyOptions& SetProfile(Profile profile);

 private:
  friend class Verifier;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// What a named field of a Problem holds.
enum class FieldKind {
  kNone,            ///< unused
  kCount,           ///< a number of things: bits, octets, signature checks
  kVersion,         ///< a certificate's version number (1 to 3)
  kDepth,           ///< an index into the path
  kFlag,            ///< 0 or 1
  kTime,            ///< seconds since 1970 (UTC)
  kReasonCode,      ///< a CRLReason code
  kReasonMask,      ///< ReasonFlags bits (1 << n for the reason of code n)
  kKeyUsage,        ///< key usage bits (KeyUsageBit)
  kVerdict,         ///< a Status
  kLibcryptoError,  ///< an X509_V_ERR_* code
};

/// One named field of a problem: what the rule is about and its value.
struct OSTREL_PKI_API ProblemField {
  const char* name = nullptr;         ///< "key_bits", "not_after"...; null when unused
  FieldKind kind = FieldKind::kNone;  ///< what value holds
  long long value = 0;                ///< the value
};

/// One problem found: which rule, which certificate of the path, and its details.
class OSTREL_PKI_API Problem {
 public:
  /// No problem (ProblemCode::kNone).
  Problem();
  /// Copies the problem.
  /// \param other  the problem to copy
  Problem(const Problem& other);
  /// Copies the problem.
  /// \param other  the problem to copy
  /// \return this problem
  Problem& operator=(const Problem& other);
  /// Releases it.
  ~Problem();

  /// The rule broken.
  /// \return the code
  ProblemCode Code() const;
  /// The code's stable name ("crl_signature_fails"), as JSON output writes it.
  /// \return the name
  std::string Name() const;
  /// The certificate concerned: its index in Verdict::Path (0 the leaf); -1 for the
  /// whole path.
  /// \return the index
  int CertificateIndex() const;
  /// The detail the rule gives (a name, an OID, libcrypto's text); may be "".
  /// \return UTF-8 text
  std::string Detail() const;
  /// The CRL concerned, by the name it was given under; "" when none.
  /// \return the CRL's name
  std::string CrlName() const;
  /// Names the problem is about (RFC 4514, UTF-8): issuers, signers.
  /// \return the names
  std::vector<std::string> Names() const;
  /// The value field (what it means is its name).
  /// \return the field; name null when the code has none
  ProblemField Value() const;
  /// The limit field.
  /// \return the field; name null when the code has none
  ProblemField Limit() const;
  /// Whether the problem follows from another (a CRL signer's own).
  /// \return true when Cause() is a problem
  bool HasCause() const;
  /// The problem this one follows from.
  /// \return it; a Problem with kNone when there is none
  Problem Cause() const;

 private:
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

/// The answer on a certificate.
enum class Status {
  kOk,       ///< valid and, unless not asked, not revoked
  kRevoked,  ///< some certificate of the path is revoked
  kInvalid,  ///< the path does not validate
  kUnknown,  ///< the revocation status of some certificate cannot be determined
};

/// The revocation status of one certificate of the path.
enum class RevocationStatus {
  kGood,        ///< not revoked
  kRevoked,     ///< revoked
  kUnknown,     ///< cannot be determined
  kNotChecked,  ///< the trust anchor, not asked, or the path failed first
};

/// One CRL (or index of one) that answered for a certificate of the path.
class OSTREL_PKI_API CrlAnswer {
 public:
  /// An empty answer.
  CrlAnswer();
  /// Copies the answer.
  /// \param other  the answer to copy
  CrlAnswer(const CrlAnswer& other);
  /// Copies the answer.
  /// \param other  the answer to copy
  /// \return this answer
  CrlAnswer& operator=(const CrlAnswer& other);
  /// Releases it.
  ~CrlAnswer();

  /// The name the CRL or index was given under (its InputName).
  /// \return the name
  std::string Name() const;
  /// The CRL's issuer, RFC 4514, UTF-8.
  /// \return the name
  std::string Issuer() const;
  /// The CRL number, upper-case hex as serials are written.
  /// \return the number; "" when the CRL has none
  std::string Number() const;
  /// thisUpdate, seconds since 1970 (UTC).
  /// \return the seconds
  long long ThisUpdate() const;
  /// Whether the CRL gives a next update.
  /// \return true when it does
  bool HasNextUpdate() const;
  /// nextUpdate, seconds since 1970 (UTC).
  /// \return the seconds; 0 when absent
  long long NextUpdate() const;
  /// Whether it is a delta CRL, applied over the complete CRL listed before it.
  /// \return true for a delta CRL
  bool IsDelta() const;

 private:
  /// The library's own access to the record behind the object.
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

/// One certificate of the path built.
class OSTREL_PKI_API PathElement {
 public:
  /// An empty element.
  PathElement();
  /// Copies the element.
  /// \param other  the element to copy
  PathElement(const PathElement& other);
  /// Copies the element.
  /// \param other  the element to copy
  /// \return this element
  PathElement& operator=(const PathElement& other);
  /// Releases it.
  ~PathElement();

  /// The subject, RFC 4514, UTF-8.
  /// \return the name
  std::string Subject() const;
  /// The issuer, RFC 4514, UTF-8.
  /// \return the name
  std::string Issuer() const;
  /// The serial's normal form.
  /// \return upper-case hex
  std::string Serial() const;
  /// notBefore, seconds since 1970 (UTC).
  /// \return the seconds
  long long NotBefore() const;
  /// notAfter, seconds since 1970 (UTC).
  /// \return the seconds
  long long NotAfter() const;
  /// Whether it is the trust anchor the path ends at.
  /// \return true for the anchor
  bool IsTrustAnchor() const;
  /// Its revocation status.
  /// \return the status
  RevocationStatus Revocation() const;
  /// When revoked: the revocation time, seconds since 1970 (UTC).
  /// \return the seconds; 0 when not revoked
  long long RevocationTime() const;
  /// When revoked: the CRLReason code (0 when the entry has none); else -1.
  /// \return the code
  int ReasonCode() const;
  /// Why the status is unknown, or a remark on the CRLs that answered.
  /// \return the problem; kNone when none
  Problem Note() const;
  /// The names of the CRLs (and indexes) that determined the status.
  /// \return the names, complete CRLs each followed by its delta
  std::vector<std::string> CrlNames() const;
  /// The CRLs (and indexes) that determined the status, with their facts.
  /// \return the answers, complete CRLs each followed by its delta
  std::vector<CrlAnswer> Crls() const;

 private:
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

/// The verdict on one certificate: status, the path built and every problem.
class OSTREL_PKI_API Verdict {
 public:
  /// INVALID, with no path and no problem.
  Verdict();
  /// Copies the verdict.
  /// \param other  the verdict to copy
  Verdict(const Verdict& other);
  /// Copies the verdict.
  /// \param other  the verdict to copy
  /// \return this verdict
  Verdict& operator=(const Verdict& other);
  /// Releases it.
  ~Verdict();

  /// The answer.
  /// \return the status
  Status GetStatus() const;
  /// "OK", "REVOKED", "INVALID" or "UNKNOWN".
  /// \return the status's name
  std::string StatusName() const;
  /// The leaf first, the trust anchor last; when no path was built, what was built of
  /// it (at least the leaf).
  /// \return the path
  std::vector<PathElement> Path() const;
  /// Every problem of the path the verdict is about, most severe first; empty for OK.
  /// \return the problems
  std::vector<Problem> Problems() const;
  /// The index into Path of the certificate the verdict concerns.
  /// \return the index (0: the leaf)
  int Concerns() const;
  /// Whether revocation was checked.
  /// \return true when it was asked for
  bool RevocationChecked() const;

 private:
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

/// Verifies certificates against fixed options. Building a Verifier reads every CRL's
/// and index's header; a CRL's entries are loaded the first time the CRL answers for a
/// certificate, then serve every later one, and the signature checks and paths of CRL
/// signers are kept.
///
/// Path building: depth first from the leaf to a trust anchor, within a budget of
/// signature checks and the depth bound; each candidate path validated by libcrypto and
/// by the profile's rules. Revocation: every certificate but the anchor, from the CRLs
/// and indexes given (RFC 5280 6.3); a status that cannot be determined is UNKNOWN,
/// never OK.
///
/// Thread safety: a Verifier is logically const after construction. Verify may be called
/// from any number of threads at once on one Verifier; the lazy loading and the caches
/// are synchronised inside (one verification runs at a time).
class OSTREL_PKI_API Verifier {
 public:
  /// Reads the options' anchors, intermediates and the headers of the CRLs and indexes.
  /// \param options  what to verify against; copied
  /// \throws PkiException CRLFORMAT when an index's header cannot be read as a CRL's;
  ///         UNKNOWN when libcrypto cannot set up a store
  explicit Verifier(const VerifyOptions& options);
  /// Releases everything loaded.
  ~Verifier();
  /// Not copyable.
  Verifier(const Verifier&) = delete;
  /// Not copyable.
  /// \return never
  Verifier& operator=(const Verifier&) = delete;

  /// The verdict on leaf.
  /// \param leaf  the certificate asked about
  /// \param chain  further certificates its path may be built from (the rest of the
  ///               file it came in), besides the intermediates of the options
  /// \return the verdict
  /// \throws PkiException CERTFORMAT when leaf holds no certificate; CRLFORMAT when a
  ///         CRL's entry does not decode; OPENFILE, naming the file, when a mapped CRL or
  ///         index file of this verifier's was cut short or written since it was mapped,
  ///         in this verification or an earlier one: no answer is given from part of a
  ///         file, and from then on none at all (make a new Verifier of fresh loads). A
  ///         file of another Verifier, Crl or CrlIndex does not concern it.
  Verdict Verify(const Certificate& leaf, const std::vector<Certificate>& chain = {}) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTRELSDK_PKI_VERIFIER_H_
