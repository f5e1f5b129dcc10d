/// \file
/// CRL indexes (files a CRL's entries are looked up in at once, as ostrel crl index
/// writes them) and the lookup of serial numbers as people type them.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_CRLINDEX_H_
#define OSTRELSDK_PKI_CRLINDEX_H_

#include <memory>
#include <string>

#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Pki/Certificate.h"
#include "OstrelSDK/Pki/Crl.h"
#include "OstrelSDK/Pki/Export.h"

namespace OstrelSDK {
namespace Pki {

struct Access;

/// The serial's normal form, as the stores key entries: separators (space, tab, ':',
/// line breaks) dropped, an optional "0x", upper case, an odd digit count padded with a
/// leading zero, leading zero bytes dropped; "-" kept in front. So "0x1001", "1001",
/// "00:10:01" and "001001" all give "1001", and "1" gives "01".
/// \param serial  the serial as typed
/// \return the normal form
/// \throws PkiException CODING when what is left is not hexadecimal
OSTREL_PKI_API std::string NormaliseSerial(const std::string& serial);

/// store.Find of the serial's normal form (NormaliseSerial): the lookup any of
/// CommonDll9's stores answers for the serial as typed.
/// \param store  a store filled by Crl::GetEntries (or any with normal-form serials)
/// \param serial  the serial as typed
/// \return the entry found; an empty entry when the store lists none
/// \throws PkiException CODING when serial is not hexadecimal
OSTREL_PKI_API Common::X509CRLEntry FindSerial(Common::X509CRLEntries& store,
                                               const std::string& serial);

/// What a list says of one serial.
enum class EntryStatus {
  kNotListed,  ///< no entry
  kRevoked,    ///< revoked (certificateHold included: see reason)
  kRemoved,    ///< removeFromCRL (a delta CRL lifting a hold): not revoked
};

/// The answer of CrlIndex::Find.
struct OSTREL_PKI_API IndexEntry {
  EntryStatus status = EntryStatus::kNotListed;  ///< listed or not
  long long time = 0;  ///< revocation time, seconds since 1970 (UTC); 0 when not listed
  int reason = 0;      ///< CRLReason code (0 when the entry gives none, or not listed)
};

/// A CRL index file, mapped read-only and checked whole when opened (header, checksum,
/// every table in bounds). Copies share the open file.
///
/// An index holds no signature of its own: it records the CRL's header and the
/// certificate that signed it, and whoever can write the file decides what it says. Give
/// it to a Verifier (VerifyOptions::AddCrlIndex), which judges it as it judges the CRL;
/// Find answers from the entries alone, for lookups by serial.
///
/// Thread safety: the const members may be called from several threads at once.
class OSTREL_PKI_API CrlIndex {
 public:
  /// Holds no index.
  CrlIndex();
  /// Shares other's index.
  /// \param other  the index to copy
  CrlIndex(const CrlIndex& other);
  /// Shares other's index.
  /// \param other  the index to copy
  /// \return this index
  CrlIndex& operator=(const CrlIndex& other);
  /// Releases this object's share.
  ~CrlIndex();

  /// Writes an index of crl to path (a temporary file beside it, renamed over it: path
  /// holds the old file or the new one, whole), after checking that signer's subject is
  /// the CRL's issuer and that its key verifies the CRL's signature.
  /// \param crl  the CRL
  /// \param signer  the certificate that signed it
  /// \param path  the index file to write
  /// \throws PkiException CERTCHAINVERIFY when signer did not sign crl; CRLFORMAT for an
  ///         entry that does not decode; OPENFILE when path cannot be written, or (naming
  ///         crl, path untouched) when crl's file changed while it was mapped
  static void Build(const Crl& crl, const Certificate& signer, const std::string& path);
  /// Opens the index at path.
  /// \param path  the file's name, used as given in errors
  /// \return the open index
  /// \throws PkiException OPENFILE when it cannot be read, CRLFORMAT when it is no valid
  ///         index (another format version included: make it again)
  static CrlIndex Open(const std::string& path);

  /// What the index lists for serial, typed in any form NormaliseSerial takes. A serial
  /// that an indirect CRL lists for several certificate issuers gets the entry that says
  /// most of it (revoked over on hold over removed).
  /// \param serial  the serial as typed
  /// \return status, time and reason
  /// \throws PkiException CODING when serial is not hexadecimal; OPENFILE, naming the
  ///         index, when its file was cut short or written since it was opened (then on
  ///         every later call: open it again for the new content)
  IndexEntry Find(const std::string& serial) const;
  /// The number of entries of every section.
  /// \return the count
  long long EntryCount() const;
  /// The name the index was opened under.
  /// \return the path as given
  std::string InputName() const;

 private:
  /// The library's own access to the record behind the object.
  friend struct Access;
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTRELSDK_PKI_CRLINDEX_H_
