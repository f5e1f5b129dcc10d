// CrlIndex and the normalising serial lookup.

#include <openssl/x509.h>

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "OstrelSDK/Pki/CrlIndex.h"
#include "crlindex/crl_index_info.h"
#include "fileio/atomic_output.h"
#include "openssl/crl_loader.h"
#include "openssl/openssl_support.h"
#include "pki/crl_selection.h"
#include "pki_internal.h"

namespace OstrelSDK {
namespace Pki {

using Common::OstrelException;

// Turns the engine's std::invalid_argument into a CODING fault that quotes the serial as the
// caller wrote it, not a normalised form.
std::string NormaliseSerial(const std::string& serial) {
  try {
    return ostrel::NormaliseUserSerial(serial);
  } catch (const std::invalid_argument& e) {
    throw internal::Fault(OstrelException::CODING, serial, e.what());
  }
}

// A serial that cannot be normalised throws before the store is searched, so bad input is not
// mistaken for a serial that is not listed.
Common::X509CRLEntry FindSerial(Common::X509CRLEntries& store, const std::string& serial) {
  return store.Find(NormaliseSerial(serial));
}

namespace internal {

// An index without a record has no file and passes. Find calls this on both sides of its lookups.
void ThrowIfChanged(const CrlIndex& index) {
  const auto& impl = Access::Of(index);
  if (impl && impl->file->Modified()) {
    throw Fault(OstrelException::OPENFILE, impl->name, "changed while it was read");
  }
}

}  // namespace internal

CrlIndex::CrlIndex() = default;
CrlIndex::CrlIndex(const CrlIndex& other) = default;
CrlIndex& CrlIndex::operator=(const CrlIndex& other) = default;
CrlIndex::~CrlIndex() = default;

// Writes an index only after the signer's name and signature have been checked against the CRL,
// because the verifier later judges the index by the signer recorded in it.
void CrlIndex::Build(const Crl& crl, const Certificate& signer, const std::string& path) {
  const auto& list = Access::Of(crl);
  const X509* signer_cert = internal::EngineCert(signer).Native();
  const std::string name = list ? list->name : "";
  if (!list || list->crl.Native() == nullptr || signer_cert == nullptr) {
    throw internal::Fault(OstrelException::CERTCHAINVERIFY, name, "no CRL or no signer given");
  }
  const ostrel::OpenSslCrl& engine = list->crl;
  // X509_NAME_cmp gives 0 for equal names. The name is compared first, so a certificate with
  // another subject is refused without reading the whole list for its signature, even if its key
  // would fit.
  if (X509_NAME_cmp(X509_get_subject_name(signer_cert), X509_CRL_get_issuer(engine.Native())) !=
          0 ||
      !crl.SignatureVerifiesWith(signer)) {
    throw internal::Fault(OstrelException::CERTCHAINVERIFY, name,
                          "not signed by " + signer.SubjectText());
  }
  try {
    const ostrel::crlindex::CrlIndexInfo info =
        ostrel::crlindex::IndexInfoOf(engine, internal::EngineCert(signer));
    std::vector<ostrel::CrlSection> loaded =
        ostrel::LoadCrlSections(engine, ostrel::CrlLoadOptions());
    // The CRL issuer's own section only when it holds entries or is the only one, as
    // crl index writes it.
    std::vector<ostrel::crlindex::CrlIndexSection> sections;
    // Sections of 0, 5 and 2 entries give an index of the last two. A single section of 0 entries
    // is kept, so the index of an empty CRL still has one section.
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      if (i > 0 || loaded[i].compact->Size() > 0 || loaded.size() == 1) {
        const std::string& issuer = loaded[i].issuer;
        sections.push_back(ostrel::crlindex::CrlIndexSection{
            std::vector<unsigned char>(issuer.begin(), issuer.end()), loaded[i].compact});
      }
    }
    // The sections are in memory now: no index is written of what a cut file gave.
    internal::ThrowIfChanged(crl);
    ostrel::crlindex::WriteCrlIndex(path, info, sections);
  } catch (const PkiException&) {
    // Already names its input, so it goes on as it is. This handler stands before the one for
    // OstrelException so that the error is not wrapped a second time.
    throw;
  } catch (const OstrelException& e) {
    // An engine error may only be the result of a file that was cut short, so a changed file is
    // reported in its place.
    internal::ThrowIfChanged(crl);
    throw internal::ErrorAbout(e, name);
  } catch (const ostrel::fileio::OutputError& e) {
    // The failure is in writing, so it names the output path and not the CRL.
    throw internal::Fault(OstrelException::OPENFILE, path, e.what());
  }
}

CrlIndex CrlIndex::Open(const std::string& path) {
  try {
    return Access::Make<CrlIndex>(
        Impl{std::make_shared<ostrel::crlindex::CrlIndexFile>(path), path});
  } catch (const OstrelException& e) {
    throw internal::ErrorAbout(e, path);
  }
}

// Looks the serial up in every section and returns the entry that outranks the others. An object
// without a record answers "not found" before the serial is even parsed, so a malformed one does
// not throw there.
IndexEntry CrlIndex::Find(const std::string& serial) const {
  const auto& impl = Access::Of(*this);
  if (!impl) return IndexEntry();
  const std::string normal = NormaliseSerial(serial);
  // Two hex digits make one byte, so a byte per character is more than the digits need: "01AB"
  // fills 2 of 5. The extra one keeps the buffer from being empty.
  std::vector<unsigned char> bytes(normal.size() + 1);
  std::size_t length = 0;
  bool negative = false;
  if (!ostrel::UserSerialBytes(normal, bytes.data(), length, negative)) {
    throw internal::Fault(OstrelException::CODING, serial, "not hexadecimal");
  }
  // Refuses a file that changed before this lookup; the check after the loop covers a change
  // during it.
  internal::ThrowIfChanged(*this);
  ostrel::crlindex::RawEntry best;
  const ostrel::crlindex::CrlIndexFile& file = *impl->file;
  // Does not stop at the first hit: serials are unique only per issuer, so several sections may
  // list the same one. EntryOutranks decides between them by reason and time.
  for (std::size_t i = 0; i < file.SectionCount(); ++i) {
    const ostrel::crlindex::RawEntry entry =
        file.Section(i).FindRaw(bytes.data(), length, negative);
    if (entry.found && (!best.found || ostrel::pki::EntryOutranks(entry.reason, entry.seconds,
                                                                  best.reason, best.seconds))) {
      best = entry;
    }
  }
  // Its own file only: the lookups read its mapping, which reads as zeros once cut.
  internal::ThrowIfChanged(*this);
  if (!best.found) return IndexEntry();
  // removeFromCRL lifts an earlier entry instead of revoking, so it gets a status of its own; its
  // time and reason are still returned.
  const EntryStatus status = best.reason == Common::X509CRLEntry::REASONCODE_REMOVE_FROM_CRL
                                 ? EntryStatus::kRemoved
                                 : EntryStatus::kRevoked;
  return IndexEntry{status, static_cast<long long>(best.seconds), static_cast<int>(best.reason)};
}

// An object without a record gives 0, the same as an index with no entries.
long long CrlIndex::EntryCount() const {
  const auto& impl = Access::Of(*this);
  return impl ? static_cast<long long>(impl->file->EntryCount()) : 0;
}

std::string CrlIndex::InputName() const {
  const auto& impl = Access::Of(*this);
  return impl ? impl->name : "";
}

}  // namespace Pki
}  // namespace OstrelSDK
