/// \file
/// A certificate revocation list read by libcrypto, behind CommonDll9's X509Crl
/// interface.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_CRL_H_
#define OSTRELSDK_PKI_CRL_H_

#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Pki/Certificate.h"
#include "OstrelSDK/Pki/Export.h"

namespace OstrelSDK {
namespace Pki {

struct Access;

/// A CRL (DER or PEM). A file is mapped, not copied, and its entries are read from the
/// mapping each time they are asked for, so a large CRL costs little until it is used.
/// Copies share the list. Loads throw PkiException naming the input and the fault:
/// OPENFILE for a file that cannot be read, CRLFORMAT for bytes that are no CRL (or an
/// entry that does not decode, found when the entries are read).
///
/// A mapped file cut short or written in place while it is mapped: from then on every
/// member that reads the list's bytes (GetEncoded, GetEncodedText, GetEntries,
/// EntryCount, SignatureVerifiesWith) throws PkiException OPENFILE naming it ("changed
/// while it was read"), never an answer from what it then reads; the header's facts,
/// read and checked when it was loaded, still answer. Load it again for the new
/// content. Only its own file concerns it (a file replaced by a rename is not changed:
/// the old one stays mapped).
///
/// Thread safety: the const members may be called from several threads at once.
class OSTREL_PKI_API Crl final : public Common::X509Crl {
 public:
  /// Holds no list.
  Crl();
  /// Shares other's list.
  /// \param other  the CRL to copy
  Crl(const Crl& other);
  /// Shares other's list.
  /// \param other  the CRL to copy
  /// \return this CRL
  Crl& operator=(const Crl& other);
  /// Releases this object's share.
  ~Crl() override;

  /// The CRL of the file at path, mapped.
  /// \param path  the file's name, used as given in errors
  /// \return the CRL
  /// \throws PkiException OPENFILE, CRLFORMAT
  static Crl FromFile(const std::string& path);
  /// The CRL in bytes.
  /// \param bytes  DER or PEM
  /// \param name  what errors call the input
  /// \return the CRL
  /// \throws PkiException CRLFORMAT
  static Crl FromMemory(const std::vector<unsigned char>& bytes,
                        const std::string& name = "memory");

  /// Decodes a CRL (DER or PEM); on failure the object keeps what it held.
  /// \param encoded  the list's bytes
  /// \throws PkiException CRLFORMAT
  void Decode(const std::vector<unsigned char>& encoded) override;
  /// The DER, signed bytes included.
  /// \return the DER bytes
  /// \throws PkiException OPENFILE when its file changed while it was mapped
  std::vector<unsigned char> GetEncoded() const override;
  /// The PEM text.
  /// \return the PEM block
  /// \throws PkiException OPENFILE when its file changed while it was mapped
  std::string GetEncodedText() const override;
  /// Counted from zero: a version 2 CRL gives 1.
  /// \return the version number minus one
  int GetVersion() const override;
  /// The issuer in the DN record's fields (GBK; IssuerText is complete).
  /// \return the issuer
  Common::DN GetIssuer() const override;
  /// thisUpdate, local time.
  /// \return the date
  Common::Date GetThisUpdate() const override;
  /// nextUpdate, local time; the default Date when the list has none (HasNextUpdate).
  /// \return the date
  Common::Date GetNextUpdate() const override;
  /// The signature algorithm.
  /// \return libcrypto's long name
  std::string GetSignatureAlgorithm() const override;
  /// Each CRL extension's OID, criticality and value.
  /// \return the extensions, in order
  std::vector<Common::X509Extenstion> GetExtensions() const override;
  /// Adds every entry (serial in normal form, local revocation date, reason code or 0)
  /// in list order, then calls store.AddFinal().
  /// \param store  the store to fill
  /// \throws PkiException CRLFORMAT on an entry that does not decode; OPENFILE when its
  ///         file changed while it was mapped (store may hold entries read before)
  void GetEntries(Common::X509CRLEntries& store) const override;

  /// True when the object holds a list.
  /// \return whether one was loaded
  bool HasCrl() const;
  /// The issuer in full as RFC 4514 text.
  /// \return UTF-8; "" without a list
  std::string IssuerText() const;
  /// thisUpdate as seconds since 1970-01-01 00:00:00 UTC.
  /// \return the seconds
  long long ThisUpdateSeconds() const;
  /// True when the list gives a next update.
  /// \return whether nextUpdate is present
  bool HasNextUpdate() const;
  /// nextUpdate as seconds since 1970 (UTC); 0 when absent.
  /// \return the seconds
  long long NextUpdateSeconds() const;
  /// The number of revoked entries.
  /// \return the count
  /// \throws PkiException CRLFORMAT on an entry that does not decode; OPENFILE when its
  ///         file changed while it was mapped
  int EntryCount() const;
  /// Whether signer's public key verifies the list's signature (and the list's two
  /// signature algorithm identifiers agree). Says nothing of whether signer may sign
  /// CRLs or is trusted: Verifier judges that.
  /// \param signer  the certificate whose key is tried
  /// \return true when the signature verifies
  /// \throws PkiException OPENFILE when its file changed while it was mapped
  bool SignatureVerifiesWith(const Certificate& signer) const;
  /// The extensions with their names.
  /// \return the extensions, in order
  std::vector<ExtensionInfo> Extensions() const;
  /// The name the list was loaded under (the file as given, or the name passed).
  /// \return the input's name
  std::string InputName() const;

 private:
  /// The library's own access to the record behind the object.
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTRELSDK_PKI_CRL_H_
