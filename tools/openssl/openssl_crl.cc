// A CRL module: OpenSSL for the header, the DER read directly for the entries.

#include "openssl/openssl_crl.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <iterator>
#include <new>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "frame/large_pages.h"
#include "openssl/crl_reader.h"
#include "openssl/openssl_support.h"
#include "openssl/pem_armour.h"

namespace ostrel {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Common::X509Extenstion;
using crl_reader::EntryFacts;
using crl_reader::EntryReader;

// The list's DER: a vector taken over, or a block of the C heap (read from a file and
// cut to size in place).
class DerBuffer {
 public:
  DerBuffer() = default;
  explicit DerBuffer(std::vector<unsigned char> bytes)
      : vector_(std::move(bytes)), data_(vector_.data()), size_(vector_.size()) {}
  DerBuffer(unsigned char* block, std::size_t size) : block_(block, std::free), data_(block), size_(size) {}

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::vector<unsigned char> Copy() const { return std::vector<unsigned char>(data_, data_ + size_); }

 private:
  std::vector<unsigned char> vector_;
  std::unique_ptr<unsigned char, void (*)(void*)> block_{nullptr, std::free};
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

struct OpenSslCrl::Parsed {
  DerBuffer der;
  // The list without its entries, or (whole) with them when OpenSSL had to parse it all.
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> header{nullptr, X509_CRL_free};
  bool whole = false;
  crl_reader::Layout layout;
  int count = 0;

  EntryReader Reader(EntryReader::Mode mode) const {
    if (whole) return EntryReader(header.get(), mode);
    return EntryReader(der.data() + layout.entries, layout.has_list ? layout.entries_size : 0,
                       mode);
  }
};

namespace {

const std::vector<std::string>& CrlLabels() {
  static const std::vector<std::string> kLabels = {"X509 CRL"};
  return kLabels;
}

// For RSA (PKCS #1 v1.5), ECDSA and DSA with a digest named by the algorithm: the steps
// of OpenSSL's ASN1_item_verify, over the signed bytes where they lie instead of a copy
// of them. False for any other algorithm, which is left to ASN1_item_verify; true with
// the answer in verified otherwise.
bool VerifyWithDigest(const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature,
                      const unsigned char* data, std::size_t size, EVP_PKEY* key,
                      bool& verified) {
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  int digest_nid = NID_undef;
  int key_nid = NID_undef;
  if (oid == nullptr || OBJ_find_sigid_algs(OBJ_obj2nid(oid), &digest_nid, &key_nid) != 1 ||
      digest_nid == NID_undef ||
      (key_nid != NID_rsaEncryption && key_nid != NID_X9_62_id_ecPublicKey && key_nid != NID_dsa)) {
    return false;
  }
  const EVP_MD* digest = EVP_get_digestbynid(digest_nid);
  if (digest == nullptr) return false;
  verified = false;
  if ((signature->flags & 0x7) != 0) return true;  // unused bits in the signature
  if (EVP_PKEY_is_a(key, OBJ_nid2sn(key_nid)) != 1) return true;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) {
    return true;
  }
  verified = EVP_DigestVerify(context.get(), signature->data,
                              static_cast<std::size_t>(signature->length), data, size) == 1;
  return true;
}

}  // namespace

OpenSslCrl::OpenSslCrl(const std::vector<unsigned char>& encoded) { Decode(encoded); }

OpenSslCrl::OpenSslCrl(std::vector<unsigned char>&& encoded) { Decode(std::move(encoded)); }

void OpenSslCrl::Decode(const std::vector<unsigned char>& encoded) {
  CheckInputSize(encoded, OstrelException::CRLFORMAT);
  std::vector<unsigned char> der;
  if (!DerFromPem(encoded, CrlLabels(), "CRL", OstrelException::CRLFORMAT, der, nullptr)) {
    der = encoded;
  }
  Adopt(DerBuffer(std::move(der)));
}

void OpenSslCrl::Decode(std::vector<unsigned char>&& encoded) {
  std::vector<unsigned char> input = std::move(encoded);
  CheckInputSize(input, OstrelException::CRLFORMAT);
  // PEM is decoded over its own text: the DER never needs a second buffer.
  DerFromPemInPlace(input, CrlLabels(), "CRL", OstrelException::CRLFORMAT);
  Adopt(DerBuffer(std::move(input)));
}

OpenSslCrl OpenSslCrl::FromFile(const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  struct stat status {};
  if (!file || fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode)) {
    OstrelException e(OstrelException::OPENFILE);
    e.AppendDetail(path + ": " + std::strerror(S_ISDIR(status.st_mode) ? EISDIR : errno));
    throw e;
  }
  // The file's bytes straight into a block of their size (or growing, when the size is
  // not known in advance), with no first pass to clear it.
  std::size_t room = S_ISREG(status.st_mode) && status.st_size > 0
                         ? static_cast<std::size_t>(status.st_size) + 1
                         : std::size_t{1} << 20;
  std::unique_ptr<unsigned char, void (*)(void*)> block(static_cast<unsigned char*>(std::malloc(room)),
                                                         std::free);
  // Large pages: the file's bytes then fill far fewer fresh pages.
  OstrelSDK::Common::internal::AskForLargePages(block.get(), room);
  std::size_t size = 0;
  while (block) {
    size += std::fread(block.get() + size, 1, room - size, file.get());
    if (size < room) break;
    if (room > static_cast<std::size_t>(INT_MAX)) break;  // CheckInputSize refuses it
    void* grown = std::realloc(block.get(), room * 2);
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(block.release());  // realloc took it over
    block.reset(static_cast<unsigned char*>(grown));
    room *= 2;
  }
  if (!block) throw std::bad_alloc();
  if (std::ferror(file.get()) != 0) {
    OstrelException e(OstrelException::OPENFILE);
    e.AppendDetail(path + ": " + std::strerror(errno));
    throw e;
  }
  if (size == 0) throw FormatError(OstrelException::CRLFORMAT, "empty input");
  if (size > static_cast<std::size_t>(INT_MAX)) throw FormatError(OstrelException::CRLFORMAT, "input too large");
  // PEM is decoded over its own text; the block is then cut to the DER (in place).
  DerFromPemInPlace(block.get(), size, CrlLabels(), "CRL", OstrelException::CRLFORMAT);
  if (void* cut = std::realloc(block.get(), size)) {
    static_cast<void>(block.release());  // realloc took it over
    block.reset(static_cast<unsigned char*>(cut));
  }
  OpenSslCrl crl;
  crl.Adopt(DerBuffer(block.release(), size));
  return crl;
}

void OpenSslCrl::Adopt(DerBuffer der) {
  auto parsed = std::make_shared<Parsed>();
  parsed->der = std::move(der);
  // The header from a copy without the entries, when the list's outer form allows the
  // cut; OpenSSL parses all of it otherwise, and its verdict then stands.
  crl_reader::Layout layout;
  if (crl_reader::FindLayout(parsed->der.data(), parsed->der.size(), layout)) {
    const std::vector<unsigned char> header_der =
        crl_reader::WithoutList(parsed->der.data(), parsed->der.size(), layout);
    const unsigned char* at = header_der.data();
    X509_CRL* header = d2i_X509_CRL(nullptr, &at, static_cast<long>(header_der.size()));
    if (header != nullptr && at == header_der.data() + header_der.size()) {
      parsed->header.reset(header);
      parsed->layout = layout;
    } else {
      X509_CRL_free(header);
      ERR_clear_error();
    }
  }
  if (!parsed->header) {
    ERR_clear_error();
    const unsigned char* at = parsed->der.data();
    parsed->header.reset(d2i_X509_CRL(nullptr, &at, static_cast<long>(parsed->der.size())));
    if (!parsed->header) {
      throw FormatError(OstrelException::CRLFORMAT, TakeOpenSslErrors("not a DER or PEM CRL"));
    }
    if (at != parsed->der.data() + parsed->der.size()) {
      throw FormatError(OstrelException::CRLFORMAT, "trailing bytes after the DER CRL");
    }
    parsed->whole = true;
  }
  const X509_CRL* header = parsed->header.get();
  LocalDate(X509_CRL_get0_lastUpdate(header), OstrelException::CRLFORMAT, "thisUpdate");
  if (X509_CRL_get0_nextUpdate(header) != nullptr) {
    LocalDate(X509_CRL_get0_nextUpdate(header), OstrelException::CRLFORMAT, "nextUpdate");
  }
  // Every entry checked now, so that reading them later cannot fail.
  EntryReader reader = parsed->Reader(EntryReader::Mode::kCheck);
  X509CRLEntry entry;
  EntryFacts facts;
  while (reader.Next(entry, facts)) ++parsed->count;
  parsed_ = std::move(parsed);
}

const X509_CRL* OpenSslCrl::Native() const { return parsed_ ? parsed_->header.get() : nullptr; }

std::vector<unsigned char> OpenSslCrl::GetEncoded() const {
  return parsed_ ? parsed_->der.Copy() : std::vector<unsigned char>();
}

std::string OpenSslCrl::GetEncodedText() const {
  return parsed_ ? EncodePemText(parsed_->der.Copy(), "X509 CRL") : "";
}

int OpenSslCrl::GetVersion() const {
  return parsed_ ? static_cast<int>(X509_CRL_get_version(Native())) : 0;
}

DN OpenSslCrl::GetIssuer() const { return parsed_ ? NameToDn(X509_CRL_get_issuer(Native())) : DN(); }

std::string OpenSslCrl::GetIssuerText() const {
  return parsed_ ? NameText(X509_CRL_get_issuer(Native())) : "";
}

Date OpenSslCrl::GetThisUpdate() const {
  return parsed_ ? LocalDate(X509_CRL_get0_lastUpdate(Native()), OstrelException::CRLFORMAT,
                             "thisUpdate")
                 : Date();
}

Date OpenSslCrl::GetNextUpdate() const {
  if (!HasNextUpdate()) return Date();
  return LocalDate(X509_CRL_get0_nextUpdate(Native()), OstrelException::CRLFORMAT, "nextUpdate");
}

bool OpenSslCrl::HasNextUpdate() const {
  return parsed_ && X509_CRL_get0_nextUpdate(Native()) != nullptr;
}

std::string OpenSslCrl::GetSignatureAlgorithm() const {
  if (!parsed_) return "";
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(Native(), nullptr, &algorithm);
  return AlgorithmName(algorithm);
}

std::vector<X509Extenstion> OpenSslCrl::GetExtensions() const {
  return parsed_ ? ExtensionsOf(X509_CRL_get0_extensions(Native()))
                 : std::vector<X509Extenstion>();
}

int OpenSslCrl::GetEntryCount() const { return parsed_ ? parsed_->count : 0; }

bool OpenSslCrl::VerifySignature(EVP_PKEY* key) const {
  ERR_clear_error();
  if (!parsed_ || key == nullptr) return false;
  X509_CRL* header = parsed_->header.get();
  if (parsed_->whole) return X509_CRL_verify(header, key) == 1;
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(header, &signature, &algorithm);
  const unsigned char* tbs = parsed_->der.data() + parsed_->layout.tbs;
  const std::size_t tbs_size = parsed_->layout.tbs_size;
  bool verified = false;
  if (VerifyWithDigest(algorithm, signature, tbs, tbs_size, key, verified)) return verified;
  // The signed bytes as they are: an ANY holding a SEQUENCE is encoded as its content,
  // which here is the TBSCertList item itself, lent for the call.
  ASN1_STRING item{};
  item.type = V_ASN1_SEQUENCE;
  item.data = const_cast<unsigned char*>(tbs);
  item.length = static_cast<int>(tbs_size);
  ASN1_TYPE any{};
  any.type = V_ASN1_SEQUENCE;
  any.value.sequence = &item;
  return ASN1_item_verify(ASN1_ITEM_rptr(ASN1_ANY), algorithm, signature, &any, key) == 1;
}

OpenSslCrl::EntryScan OpenSslCrl::GetEntriesByIssuer(
    const std::function<X509CRLEntries&(const std::string& issuer)>& store_for) const {
  EntryScan scan;
  std::vector<std::pair<std::string, X509CRLEntries*>> stores;
  X509CRLEntries* store = nullptr;
  auto select = [&](const std::string& issuer) {
    for (const auto& known : stores) {
      if (known.first == issuer) {
        store = known.second;
        return;
      }
    }
    store = &store_for(issuer);
    stores.emplace_back(issuer, store);
  };
  select("");
  if (parsed_) {
    EntryReader reader = parsed_->Reader(EntryReader::Mode::kFill);
    X509CRLEntry entry;
    EntryFacts facts;
    while (reader.Next(entry, facts)) {
      if (facts.has_issuer) select(facts.issuer);
      scan.unknown_critical = scan.unknown_critical || facts.unknown_critical;
      store->Add(entry);
      ++scan.count;
    }
  }
  for (const auto& known : stores) known.second->AddFinal();
  return scan;
}

void OpenSslCrl::GetEntries(X509CRLEntries& store) const {
  // Progressable's hooks are not const; reporting does not change the list.
  auto& self = const_cast<OpenSslCrl&>(*this);
  const bool reporting = GetProgress() != nullptr;
  self.Begin(GetEntryCount());
  try {
    // The count is known before the first Add: the sorted store then never grows.
    if (auto* sorted = dynamic_cast<OstrelSDK::Common::SortedX509CRLEntries*>(&store)) {
      sorted->Reserve(static_cast<std::size_t>(std::distance(sorted->GetBegin(), sorted->GetEnd())) +
                      static_cast<std::size_t>(GetEntryCount()));
    }
    if (parsed_) {
      EntryReader reader = parsed_->Reader(EntryReader::Mode::kFill);
      X509CRLEntry entry;
      EntryFacts facts;
      for (int i = 0; reader.Next(entry, facts); ++i) {
        store.Add(entry);
        if (reporting) self.Run(i);
      }
    }
    store.AddFinal();
  } catch (...) {
    self.Error();
    throw;
  }
  self.End();
}

}  // namespace ostrel
