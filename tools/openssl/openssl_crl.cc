// A CRL module: OpenSSL for the header, the DER read directly for the entries.

#include "openssl/openssl_crl.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "frame/large_pages.h"
#include "openssl/crl_digest.h"
#include "openssl/crl_reader.h"
#include "openssl/der_layout.h"
#include "openssl/entry_scan.h"
#include "openssl/input_kind.h"
#include "openssl/mapped_file.h"
#include "openssl/openssl_support.h"
#include "openssl/pem_armour.h"
#include "openssl/shown_text.h"
#include "openssl/thread_group.h"

namespace ostrel {

using crl_reader::EntryFacts;
using crl_reader::EntryReader;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::DN;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Common::X509Extenstion;

// The list's DER: a vector taken over, or a block of the C heap (read from a file and
// cut to size in place).
class DerBuffer {
 public:
  DerBuffer() = default;
  explicit DerBuffer(std::vector<unsigned char> bytes)
      : vector_(std::move(bytes)), data_(vector_.data()), size_(vector_.size()) {}
  DerBuffer(unsigned char* block, std::size_t size)
      : block_(block, std::free), data_(block), size_(size) {}
  // Bytes that owner keeps (a mapping).
  DerBuffer(const unsigned char* data, std::size_t size, std::shared_ptr<const void> owner)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::vector<unsigned char> Copy() const {
    return std::vector<unsigned char>(data_, data_ + size_);
  }

 private:
  std::vector<unsigned char> vector_;
  std::unique_ptr<unsigned char, void (*)(void*)> block_{nullptr, std::free};
  std::shared_ptr<const void> owner_;
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The list's content from a mapped file, a block at a time: DER where it lies in the
// mapping, PEM decoded into a window. The memory of the file's pages behind the block is
// given back as the reading moves on, and a keyed digest of every byte given out tells
// whether the file changed since an earlier read.
class FileListSource final : public crl_reader::ListSource {
 public:
  // With digest, the bytes given out are digested (Digest). With release, the memory of
  // the file's pages behind the window is given back as the reading moves on (a page
  // given back while another thread reads the same mapping interrupts every core it runs
  // on, so not for a list read by several).
  FileListSource(const MappedFile& file, const PemBodyDecoder* pem, std::size_t from,
                 std::size_t size, std::size_t block, bool digest, bool release = true)
      : file_(file),
        pem_(pem),
        next_(from),
        end_(from + size),
        block_(block),
        released_(pem != nullptr ? pem->TextOffset(from) : from),
        releasing_(release),
        digesting_(digest) {
    // Room for the windows now, not on whatever thread reads them.
    if (pem_ != nullptr) {
      window_.reserve(block_ + (std::size_t{64} << 10));
      pem_->Prepare(scratch_);
    }
  }

  bool More(const unsigned char*& at, const unsigned char*& end, std::size_t want) override {
    if (next_ == end_) return false;
    const std::size_t add = std::min(end_ - next_, std::max(want, block_));
    if (pem_ == nullptr) {
      // DER: the window grows over the mapping.
      if (at == nullptr) at = file_.data() + next_;
      Release(static_cast<std::size_t>(at - file_.data()));
      if (digesting_) digest_.Update(file_.data() + next_, add);
      Hash(file_.data() + next_, add);
      next_ += add;
      end = file_.data() + next_;
      return true;
    }
    const std::size_t kept = at == nullptr ? 0 : static_cast<std::size_t>(end - at);
    const std::size_t offset = at == nullptr ? 0 : static_cast<std::size_t>(at - window_.data());
    if (window_.size() < kept + add) window_.resize(kept + add);
    std::memmove(window_.data(), window_.data() + offset, kept);
    pem_->Decode(next_, add, window_.data() + kept, scratch_);
    if (digesting_) digest_.Update(window_.data() + kept, add);
    Hash(window_.data() + kept, add);
    next_ += add;
    Release(pem_->TextOffset(next_));
    at = window_.data();
    end = at + kept + add;
    return true;
  }

  // Every byte given out from now on also goes to hash.
  void HashInto(EVP_MD_CTX* hash) { hash_ = hash; }
  // False when the hash refused bytes.
  bool Hashed() const { return hash_ok_; }

  // True once every byte was given out.
  bool Done() const { return next_ == end_; }
  bool Digesting() const { return digesting_; }
  std::uint64_t Digest() const { return digest_.Final(); }

 private:
  // The file's pages before offset are read no more in this pass.
  void Release(std::size_t offset) {
    // Whole blocks of pages at a time: each call costs the system a walk of its tables.
    constexpr std::size_t kStep = std::size_t{4} << 20;
    if (releasing_ && offset >= released_ + kStep) {
      file_.Release(released_, offset);
      released_ = offset;
    }
  }

  void Hash(const unsigned char* bytes, std::size_t size) {
    if (hash_ != nullptr && EVP_DigestUpdate(hash_, bytes, size) != 1) hash_ok_ = false;
  }

  const MappedFile& file_;
  const PemBodyDecoder* pem_;
  EVP_MD_CTX* hash_ = nullptr;
  bool hash_ok_ = true;
  std::size_t next_;  // the DER offset of the first byte not yet given out
  std::size_t end_;
  std::size_t block_;
  std::size_t released_;  // file offset up to which pages were given back
  bool releasing_;
  bool digesting_;
  std::vector<unsigned char> window_;
  PemBodyDecoder::Scratch scratch_;
  crl_reader::ListDigest digest_;
};

struct OpenSslCrl::Parsed {
  DerBuffer der;  // the list's DER, unless pem decodes it
  // The file the list is read from as its entries are asked for (lazy), or null.
  std::shared_ptr<const MappedFile> file;
  std::unique_ptr<PemBodyDecoder> pem;  // its PEM body, or null for DER
  std::size_t block = 0;                // DER bytes read at a time
  // Read from the file: the signed bytes before the entries and after them, as parsed.
  std::vector<unsigned char> signed_head;
  std::vector<unsigned char> signed_tail;
  // The digest of the entries' bytes as a verified signature covered them.
  mutable std::atomic<bool> verified_list{false};
  mutable std::atomic<std::uint64_t> verified_digest{0};
  // The hash of the signed bytes that GetRawEntriesHashed made, with the digest's NID
  // and (read from the file) the keyed digest of the entries' bytes it covered.
  struct SignedHash {
    bool ready = false;
    int digest_nid = 0;
    std::vector<unsigned char> value;
    bool from_file = false;
    std::uint64_t list_digest = 0;
  };
  mutable std::mutex signed_hash_mutex;
  mutable SignedHash signed_hash;
  // The list without its entries, or (whole) with them when OpenSSL had to parse it all.
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> header{nullptr, X509_CRL_free};
  bool whole = false;
  crl_reader::Layout layout;
  // Entries checked as they are read; count is then found on first demand.
  bool lazy = false;
  // The two signature algorithm identifiers are equal (CrlSignatureAlgorithmsMatch).
  bool algorithms_match = false;
  mutable std::once_flag counted;
  mutable int count = 0;
  // The hash of the signed bytes HashSignedBytesAhead is making; VerifySignature waits for
  // it. Last, so that it goes first: a Parsed ends after the thread that reads it.
  mutable std::shared_future<void> hash_ahead;

  std::size_t Size() const { return pem ? pem->size() : der.size(); }

  // DER bytes [from, from + size), from the buffer or decoded.
  std::vector<unsigned char> Bytes(std::size_t from, std::size_t size) const {
    if (!pem) return std::vector<unsigned char>(der.data() + from, der.data() + from + size);
    std::vector<unsigned char> out(size);
    PemBodyDecoder::Scratch scratch;
    if (size != 0) pem->Decode(from, size, out.data(), scratch);
    return out;
  }

  // Whether the entries are read from the file in blocks.
  bool FromFile() const { return file && !whole && layout.has_list; }

  // Runs a pass over the entries. A file cut short while the pass read it is what it
  // throws, whatever the pass made of the zeros read instead; a pass that went through a
  // file written meanwhile read what is not the list either.
  template <typename Pass>
  void Guarded(const Pass& pass) const {
    try {
      pass();
    } catch (const OstrelException&) {
      if (file && file->Faulted()) file->ThrowIfChanged();
      throw;
    }
    if (file) file->ThrowIfChanged();
  }

  std::unique_ptr<FileListSource> Source(bool digest) const {
    return std::make_unique<FileListSource>(*file, pem.get(), layout.entries, layout.entries_size,
                                            block, digest);
  }

  // The scan of the entries (crl_reader::ScanEntries) that gives sink those of serials and
  // those with facts; the number of entries. Not for a list OpenSSL parsed whole. Read
  // again after a signature verified, the bytes must be those it covered (one thread,
  // digested); otherwise the scan splits a large list between threads. Guarded: a file cut
  // or written while it is scanned is what it throws.
  int Scan(const crl_reader::ScanSerials& serials, const crl_reader::ScanSink& sink) const {
    int count = 0;
    Guarded([&] { count = ScanUnguarded(serials, sink); });
    return count;
  }

  int ScanUnguarded(const crl_reader::ScanSerials& serials,
                    const crl_reader::ScanSink& sink) const {
    crl_reader::ScanInput input;
    input.size = layout.has_list ? layout.entries_size : 0;
    if (!FromFile()) {
      input.bytes = der.data() + layout.entries;
      return crl_reader::ScanEntries(input, serials, sink);
    }
    if (verified_list) {
      const std::unique_ptr<FileListSource> source = Source(true);
      input.whole_source = source.get();
      const int count = crl_reader::ScanEntries(input, serials, sink);
      if (!source->Done() || source->Digest() != verified_digest) {
        throw FormatError(OstrelException::CRLFORMAT,
                          "the file changed after its signature was checked");
      }
      return count;
    }
    input.source = [this](std::size_t from) -> std::unique_ptr<crl_reader::ListSource> {
      return std::make_unique<FileListSource>(*file, pem.get(), layout.entries + from,
                                              layout.entries_size - from, block, false, false);
    };
    return crl_reader::ScanEntries(input, serials, sink);
  }

  // A reader of the entries, and the source it reads from.
  struct Walk {
    std::unique_ptr<FileListSource> source;
    std::unique_ptr<EntryReader> reader;

    // After the last entry: a list whose signature was verified must be the bytes that
    // were verified (the file may have changed since).
    void Finish(const Parsed& parsed) const {
      if (!source || !source->Done() || !source->Digesting()) return;
      if (source->Digest() != parsed.verified_digest) {
        throw FormatError(OstrelException::CRLFORMAT,
                          "the file changed after its signature was checked");
      }
    }
  };
  Walk Start(EntryReader::Mode mode) const {
    Walk walk;
    if (whole) {
      walk.reader = std::make_unique<EntryReader>(header.get(), mode);
    } else if (FromFile()) {
      walk.source = Source(verified_list);
      walk.reader = std::make_unique<EntryReader>(*walk.source, mode);
    } else {
      walk.reader = std::make_unique<EntryReader>(der.data() + layout.entries,
                                                  layout.has_list ? layout.entries_size : 0, mode);
    }
    return walk;
  }

  int Count() const {
    std::call_once(counted, [this] {
      if (!whole) {
        // Guarded within.
        count =
            Scan(crl_reader::ScanSerials(), [](const crl_reader::RawEntry&, const EntryFacts&) {});
        return;
      }
      Guarded([this] {
        Walk walk = Start(EntryReader::Mode::kCheck);
        X509CRLEntry entry;
        EntryFacts facts;
        int n = 0;
        while (walk.reader->Next(entry, facts)) ++n;
        walk.Finish(*this);
        count = n;
      });
    });
    return count;
  }
};

namespace {

// Gives back the mapping of a file read into memory, when nothing else holds it, on a
// thread of its own: unmapping tens of megabytes takes milliseconds the reading need not
// wait for.
void GiveBackAside(std::shared_ptr<const MappedFile> file) {
  if (file.use_count() != 1 || file->size() < (std::size_t{8} << 20)) return;
  std::thread([file = std::move(file)]() mutable { file.reset(); }).detach();
}

const std::vector<std::string>& CrlLabels() {
  static const std::vector<std::string> kLabels = {"X509 CRL"};
  return kLabels;
}

// For RSA (PKCS #1 v1.5), ECDSA and DSA with a digest named by the algorithm: the steps
// of OpenSSL's ASN1_item_verify, over the signed bytes where they lie (update hands them
// to the context, in one piece or several) instead of a copy of them. False for any other
// algorithm, which is left to ASN1_item_verify; true with the answer in verified otherwise.
// The digest of a signature algorithm that VerifyWithDigest verifies, with the NID of its
// key type; null for any other algorithm.
const EVP_MD* DigestOfAlgorithm(const X509_ALGOR* algorithm, int& key_nid) {
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  int digest_nid = NID_undef;
  key_nid = NID_undef;
  if (oid == nullptr || OBJ_find_sigid_algs(OBJ_obj2nid(oid), &digest_nid, &key_nid) != 1 ||
      digest_nid == NID_undef ||
      (key_nid != NID_rsaEncryption && key_nid != NID_X9_62_id_ecPublicKey && key_nid != NID_dsa)) {
    return nullptr;
  }
  return EVP_get_digestbynid(digest_nid);
}

// VerifyWithDigest's answer from the hash of the signed bytes (value, made with the
// digest of NID digest_nid): false when that is not the algorithm's digest, or the
// algorithm is not one VerifyWithDigest verifies.
bool VerifyWithHash(const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature, int digest_nid,
                    const std::vector<unsigned char>& value, EVP_PKEY* key, bool& verified) {
  int key_nid = NID_undef;
  const EVP_MD* digest = DigestOfAlgorithm(algorithm, key_nid);
  if (digest == nullptr || EVP_MD_get_type(digest) != digest_nid) return false;
  verified = false;
  if ((signature->flags & 0x7) != 0) return true;  // unused bits in the signature
  if (EVP_PKEY_is_a(key, OBJ_nid2sn(key_nid)) != 1) return true;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), digest) != 1) {
    return true;
  }
  verified =
      EVP_PKEY_verify(context.get(), signature->data, static_cast<std::size_t>(signature->length),
                      value.data(), value.size()) == 1;
  return true;
}

bool VerifyWithDigest(const X509_ALGOR* algorithm, const ASN1_BIT_STRING* signature,
                      const std::function<bool(EVP_MD_CTX*)>& update, EVP_PKEY* key,
                      bool& verified) {
  int key_nid = NID_undef;
  const EVP_MD* digest = DigestOfAlgorithm(algorithm, key_nid);
  if (digest == nullptr) return false;
  verified = false;
  if ((signature->flags & 0x7) != 0) return true;  // unused bits in the signature
  if (EVP_PKEY_is_a(key, OBJ_nid2sn(key_nid)) != 1) return true;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1) {
    return true;
  }
  verified = update(context.get()) &&
             EVP_DigestVerifyFinal(context.get(), signature->data,
                                   static_cast<std::size_t>(signature->length)) == 1;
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
  Adopt(DerBuffer(std::move(der)), false);
}

void OpenSslCrl::Decode(std::vector<unsigned char>&& encoded) {
  std::vector<unsigned char> input = std::move(encoded);
  CheckInputSize(input, OstrelException::CRLFORMAT);
  // PEM is decoded over its own text: the DER never needs a second buffer.
  DerFromPemInPlace(input, CrlLabels(), "CRL", OstrelException::CRLFORMAT);
  Adopt(DerBuffer(std::move(input)), false);
}

OpenSslCrl OpenSslCrl::FromFile(const std::string& path, const FileOptions& options) {
  return FromFile(
      std::make_shared<const MappedFile>(path, options.max_size, OstrelException::CRLFORMAT),
      options);
}

OpenSslCrl OpenSslCrl::FromFile(std::shared_ptr<const MappedFile> file,
                                const FileOptions& options) {
  const auto& item = OstrelException::CRLFORMAT;
  file->AdviseSequential();
  std::shared_ptr<const MappedFile> kept = file;  // for the facts of a refusal
  try {
    OpenSslCrl crl = FromMapped(std::move(file), options);
    if (options.in_memory) GiveBackAside(std::move(kept));
    return crl;
  } catch (const OstrelException& e) {
    if (options.refused != nullptr && e.GetException().code == item.code) {
      *options.refused = DescribeInput(kept->data(), kept->size());
    }
    throw;
  }
}

OpenSslCrl OpenSslCrl::FromMapped(std::shared_ptr<const MappedFile> file,
                                  const FileOptions& options) {
  const auto& item = OstrelException::CRLFORMAT;
  const unsigned char* const bytes = file->data();
  const std::size_t size = file->size();
  const auto read = [&]() -> OpenSslCrl {
    // Into memory of its own: a copy of a mapping that faults meanwhile holds zeros, which
    // the check below turns into the error.
    if (options.in_memory) return FromMappedInMemory(*file, options);
    OpenSslCrl crl;
    if (!LooksLikePem(bytes, size)) {
      crl.Adopt(DerBuffer(bytes, size, file), true);
      auto parsed = std::const_pointer_cast<Parsed>(crl.parsed_);
      if (!parsed->whole && parsed->layout.has_list) {
        const crl_reader::Layout& layout = parsed->layout;
        parsed->file = file;
        parsed->block = std::max<std::size_t>(options.block, 64);
        parsed->signed_head.assign(bytes + layout.tbs, bytes + layout.entries);
        parsed->signed_tail.assign(bytes + layout.entries + layout.entries_size,
                                   bytes + layout.tbs + layout.tbs_size);
      }
      return crl;
    }
    std::vector<PemBlock> found;
    if (options.pem_blocks == nullptr) {
      file->Populate();  // the text is read whole, on this thread
      found = FindPemBlocks(bytes, size, item);
    }
    const std::vector<PemBlock>& blocks =
        options.pem_blocks != nullptr ? *options.pem_blocks : found;
    const auto wanted = std::find_if(blocks.begin(), blocks.end(), [](const PemBlock& block) {
      return block.label == "X509 CRL";
    });
    if (wanted == blocks.end()) {
      throw FormatError(item, "PEM block " + QuotedLabel(blocks.front().label) + " is not a CRL");
    }
    auto pem = std::make_unique<PemBodyDecoder>(bytes, size, *wanted, item);
    if (pem->positional()) {
      crl.AdoptPem(file, std::move(pem), std::max<std::size_t>(options.block, 64));
      return crl;
    }
    // Lines of several lengths: the whole body decoded once.
    std::vector<unsigned char> der;
    DecodePemBody(std::vector<unsigned char>(bytes, bytes + size), *wanted, der, item);
    crl.Adopt(DerBuffer(std::move(der)), true);
    return crl;
  };
  // What was read of a file that changed meanwhile is not the file's: that is the error.
  OpenSslCrl crl;
  try {
    crl = read();
  } catch (const OstrelException&) {
    if (file->Faulted()) file->ThrowIfChanged();
    throw;
  }
  file->ThrowIfChanged();
  return crl;
}

OpenSslCrl OpenSslCrl::FromMappedInMemory(const MappedFile& file, const FileOptions& options) {
  const auto& item = OstrelException::CRLFORMAT;
  const unsigned char* const bytes = file.data();
  const std::size_t size = file.size();
  OpenSslCrl crl;
  std::unique_ptr<PemBodyDecoder> pem;
  if (LooksLikePem(bytes, size)) {
    std::vector<PemBlock> found;
    if (options.pem_blocks == nullptr) {
      file.Populate();  // the text is read whole, on this thread
      found = FindPemBlocks(bytes, size, item);
    }
    const std::vector<PemBlock>& blocks =
        options.pem_blocks != nullptr ? *options.pem_blocks : found;
    const auto wanted = std::find_if(blocks.begin(), blocks.end(), [](const PemBlock& block) {
      return block.label == "X509 CRL";
    });
    if (wanted == blocks.end()) {
      throw FormatError(item, "PEM block " + QuotedLabel(blocks.front().label) + " is not a CRL");
    }
    pem = std::make_unique<PemBodyDecoder>(bytes, size, *wanted, item);
    if (!pem->positional()) {
      // Lines of several lengths: decoded whole, on this thread.
      std::vector<unsigned char> der;
      DecodePemBody(std::vector<unsigned char>(bytes, bytes + size), *wanted, der, item);
      crl.Adopt(DerBuffer(std::move(der)), true);
      return crl;
    }
  }
  // The DER into a block of its own, a part per thread: copied, or decoded from the text.
  const std::size_t der_size = pem ? pem->size() : size;
  auto* block = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(der_size, 1)));
  if (block == nullptr) throw std::bad_alloc();
  DerBuffer der(block, der_size);
  OstrelSDK::Common::internal::AskForLargePages(block, der_size);
  const std::size_t threads = ThreadsFor(der_size, std::size_t{2} << 20);
  std::vector<PemBodyDecoder::Scratch> scratch(threads);
  for (PemBodyDecoder::Scratch& room : scratch) {
    if (pem) pem->Prepare(room);
  }
  std::vector<std::exception_ptr> errors(threads);
  RunOnThreads(threads, [&](std::size_t i) {
    const std::size_t from = der_size / threads * i;
    const std::size_t to = i + 1 == threads ? der_size : der_size / threads * (i + 1);
    try {
      if (!pem) {
        std::memcpy(block + from, bytes + from, to - from);
      } else if (to > from) {
        pem->Decode(from, to - from, block + from, scratch[i]);
      }
    } catch (...) {
      errors[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  crl.Adopt(std::move(der), true);
  return crl;
}

void OpenSslCrl::AdoptPem(std::shared_ptr<const MappedFile> file,
                          std::unique_ptr<PemBodyDecoder> pem, std::size_t block) {
  // The header and the tail (what follows the list) decoded; the list only when read.
  constexpr std::size_t kHead = std::size_t{16} << 10;
  const std::size_t size = pem->size();
  const std::vector<unsigned char> head = [&] {
    std::vector<unsigned char> bytes(std::min(size, kHead));
    PemBodyDecoder::Scratch scratch;
    pem->Decode(0, bytes.size(), bytes.data(), scratch);
    return bytes;
  }();
  crl_reader::Layout layout;
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> header{nullptr, X509_CRL_free};
  if (crl_reader::FindHeadLayout(head.data(), head.size(), size, layout)) {
    auto parsed = std::make_shared<Parsed>();
    parsed->pem = std::move(pem);
    const std::size_t list_end = layout.list + layout.list_size;
    const std::vector<unsigned char> tail = parsed->Bytes(list_end, size - list_end);
    if (crl_reader::TailIsCanonical(tail.data(), size, layout)) {
      const std::vector<unsigned char> header_der =
          crl_reader::WithoutList(head.data(), tail.data(), size, layout);
      ERR_clear_error();
      const unsigned char* at = header_der.data();
      header.reset(d2i_X509_CRL(nullptr, &at, static_cast<long>(header_der.size())));
      if (header && at == header_der.data() + header_der.size()) {
        const X509_CRL* native = header.get();
        LocalDate(X509_CRL_get0_lastUpdate(native), OstrelException::CRLFORMAT, "thisUpdate");
        if (X509_CRL_get0_nextUpdate(native) != nullptr) {
          LocalDate(X509_CRL_get0_nextUpdate(native), OstrelException::CRLFORMAT, "nextUpdate");
        }
        parsed->header = std::move(header);
        parsed->algorithms_match = CrlSignatureAlgorithmsMatch(parsed->header.get());
        parsed->layout = layout;
        parsed->signed_head.assign(head.begin() + static_cast<long>(layout.tbs),
                                   head.begin() + static_cast<long>(layout.entries));
        parsed->signed_tail.assign(
            tail.begin(),
            tail.begin() + static_cast<long>(layout.tbs + layout.tbs_size - list_end));
        parsed->file = std::move(file);
        parsed->block = block;
        parsed->lazy = true;
        parsed_ = std::move(parsed);
        return;
      }
      ERR_clear_error();
    }
    pem = std::move(parsed->pem);
  }
  // Not in the form read in blocks: all of it decoded, and OpenSSL's verdict then stands.
  std::vector<unsigned char> der(size);
  PemBodyDecoder::Scratch scratch;
  pem->Decode(0, size, der.data(), scratch);
  Adopt(DerBuffer(std::move(der)), true);
}

void OpenSslCrl::Adopt(DerBuffer der, bool lazy) {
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
    crl_reader::CountWholeListParse();
  }
  const X509_CRL* header = parsed->header.get();
  LocalDate(X509_CRL_get0_lastUpdate(header), OstrelException::CRLFORMAT, "thisUpdate");
  if (X509_CRL_get0_nextUpdate(header) != nullptr) {
    LocalDate(X509_CRL_get0_nextUpdate(header), OstrelException::CRLFORMAT, "nextUpdate");
  }
  parsed->algorithms_match = CrlSignatureAlgorithmsMatch(header);
  parsed->lazy = lazy;
  // Every entry checked now, so that reading them later cannot fail.
  if (!lazy) parsed->Count();
  parsed_ = std::move(parsed);
}

const X509_CRL* OpenSslCrl::Native() const { return parsed_ ? parsed_->header.get() : nullptr; }

std::vector<unsigned char> OpenSslCrl::GetEncoded() const {
  return parsed_ ? parsed_->Bytes(0, parsed_->Size()) : std::vector<unsigned char>();
}

std::string OpenSslCrl::GetEncodedText() const {
  return parsed_ ? EncodePemText(GetEncoded(), "X509 CRL") : "";
}

int OpenSslCrl::GetVersion() const {
  return parsed_ ? static_cast<int>(X509_CRL_get_version(Native())) : 0;
}

DN OpenSslCrl::GetIssuer() const {
  return parsed_ ? NameToDn(X509_CRL_get_issuer(Native())) : DN();
}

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
  return parsed_ ? ExtensionsOf(X509_CRL_get0_extensions(Native())) : std::vector<X509Extenstion>();
}

int OpenSslCrl::GetEntryCount() const { return parsed_ ? parsed_->Count() : 0; }

bool OpenSslCrl::SignatureAlgorithmsMatch() const { return parsed_ && parsed_->algorithms_match; }

void OpenSslCrl::HashSignedBytesAhead() const {
  if (!parsed_ || parsed_->whole || parsed_->FromFile() || parsed_->hash_ahead.valid()) return;
  const Parsed* const parsed = parsed_.get();
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(parsed->header.get(), &signature, &algorithm);
  int key_nid = NID_undef;
  const EVP_MD* const digest = DigestOfAlgorithm(algorithm, key_nid);
  if (digest == nullptr) return;
  parsed->hash_ahead =
      std::async(std::launch::async, [parsed, digest] {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_Digest(parsed->der.data() + parsed->layout.tbs, parsed->layout.tbs_size, value,
                       &size, digest, nullptr) != 1) {
          ERR_clear_error();
          return;
        }
        const std::lock_guard<std::mutex> lock(parsed->signed_hash_mutex);
        Parsed::SignedHash& hash = parsed->signed_hash;
        hash.digest_nid = EVP_MD_get_type(digest);
        hash.value.assign(value, value + size);
        hash.from_file = false;
        hash.ready = true;
      }).share();
}

bool OpenSslCrl::VerifySignature(EVP_PKEY* key) const {
  if (parsed_ && parsed_->hash_ahead.valid()) parsed_->hash_ahead.wait();
  ERR_clear_error();
  // A signature that does not verify leaves libcrypto's reasons queued; they are no
  // error of what is read next.
  struct ClearErrorsOnReturn {
    ~ClearErrorsOnReturn() { ERR_clear_error(); }
  } clear_errors;
  if (!parsed_ || key == nullptr) return false;
  const Parsed& parsed = *parsed_;
  // A signature over a signed part that names another algorithm proves nothing.
  if (!parsed.algorithms_match) return false;
  X509_CRL* header = parsed.header.get();
  if (parsed.whole) return X509_CRL_verify(header, key) == 1;
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(header, &signature, &algorithm);
  {
    // The hash a completed GetRawEntriesHashed made of the same bytes.
    const std::lock_guard<std::mutex> lock(parsed.signed_hash_mutex);
    const Parsed::SignedHash& hash = parsed.signed_hash;
    bool verified = false;
    if (hash.ready &&
        VerifyWithHash(algorithm, signature, hash.digest_nid, hash.value, key, verified)) {
      if (verified && hash.from_file) {
        parsed.verified_digest = hash.list_digest;
        parsed.verified_list = true;
      }
      return verified;
    }
  }
  const std::size_t tbs_size = parsed.layout.tbs_size;
  std::uint64_t list_digest = 0;
  auto update = [&](EVP_MD_CTX* context) {
    if (!parsed.FromFile()) {
      return EVP_DigestVerifyUpdate(context, parsed.der.data() + parsed.layout.tbs, tbs_size) == 1;
    }
    // The parts before and after the entries as they were parsed, and the entries a
    // block at a time as they are read from the file.
    if (EVP_DigestVerifyUpdate(context, parsed.signed_head.data(), parsed.signed_head.size()) !=
        1) {
      return false;
    }
    const std::unique_ptr<FileListSource> source = parsed.Source(true);
    const unsigned char* at = nullptr;
    const unsigned char* end = nullptr;
    while (source->More(at, end, 0)) {
      if (EVP_DigestVerifyUpdate(context, at, static_cast<std::size_t>(end - at)) != 1)
        return false;
      at = end;
    }
    list_digest = source->Digest();
    return EVP_DigestVerifyUpdate(context, parsed.signed_tail.data(), parsed.signed_tail.size()) ==
           1;
  };
  bool verified = false;
  if (VerifyWithDigest(algorithm, signature, update, key, verified)) {
    if (verified && parsed.FromFile()) {
      parsed.verified_digest = list_digest;
      parsed.verified_list = true;
    }
    return verified;
  }
  // The signed bytes as they are: an ANY holding a SEQUENCE is encoded as its content,
  // which here is the TBSCertList item itself, lent for the call.
  std::vector<unsigned char> decoded;
  const unsigned char* tbs = nullptr;
  if (!parsed.FromFile()) {
    tbs = parsed.der.data() + parsed.layout.tbs;
  } else {
    // Put together as parsed, the entries read once.
    decoded = parsed.signed_head;
    const std::unique_ptr<FileListSource> source = parsed.Source(true);
    const unsigned char* at = nullptr;
    const unsigned char* end = nullptr;
    while (source->More(at, end, 0)) {
      decoded.insert(decoded.end(), at, end);
      at = end;
    }
    decoded.insert(decoded.end(), parsed.signed_tail.begin(), parsed.signed_tail.end());
    list_digest = source->Digest();
    tbs = decoded.data();
  }
  ASN1_STRING item{};
  item.type = V_ASN1_SEQUENCE;
  item.data = const_cast<unsigned char*>(tbs);
  item.length = static_cast<int>(tbs_size);
  ASN1_TYPE any{};
  any.type = V_ASN1_SEQUENCE;
  any.value.sequence = &item;
  const bool verified_any =
      ASN1_item_verify(ASN1_ITEM_rptr(ASN1_ANY), algorithm, signature, &any, key) == 1;
  if (verified_any && parsed.FromFile()) {
    parsed.verified_digest = list_digest;
    parsed.verified_list = true;
  }
  return verified_any;
}

void OpenSslCrl::GetRawEntries(
    const std::function<void(const crl_reader::RawEntry&, const EntryFacts&)>& sink) const {
  if (!parsed_) return;
  parsed_->Guarded([&] {
    Parsed::Walk walk = parsed_->Start(EntryReader::Mode::kRaw);
    crl_reader::RawEntry entry;
    EntryFacts facts;
    while (walk.reader->NextRaw(entry, facts)) sink(entry, facts);
    walk.Finish(*parsed_);
  });
}

void OpenSslCrl::GetRawEntriesHashed(
    const std::function<void(const crl_reader::RawEntry&, const EntryFacts&)>& sink) const {
  if (!parsed_) return;
  const Parsed& parsed = *parsed_;
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(parsed.header.get(), &signature, &algorithm);
  int key_nid = NID_undef;
  const EVP_MD* digest = DigestOfAlgorithm(algorithm, key_nid);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // OpenSSL parsed the list whole (it then verifies the signature itself), or an
  // algorithm hashed otherwise: the entries alone.
  if (parsed.whole || digest == nullptr || !context ||
      EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) {
    GetRawEntries(sink);
    return;
  }
  bool hashed = true;
  Parsed::Walk walk;
  if (parsed.FromFile()) {
    hashed =
        EVP_DigestUpdate(context.get(), parsed.signed_head.data(), parsed.signed_head.size()) == 1;
    // The keyed digest too, for the passes after a signature verified by this hash.
    walk.source = parsed.Source(true);
    walk.source->HashInto(context.get());
    walk.reader = std::make_unique<EntryReader>(*walk.source, EntryReader::Mode::kRaw);
  } else {
    hashed = EVP_DigestUpdate(context.get(), parsed.der.data() + parsed.layout.tbs,
                              parsed.layout.tbs_size) == 1;
    walk = parsed.Start(EntryReader::Mode::kRaw);
  }
  parsed.Guarded([&] {
    crl_reader::RawEntry entry;
    EntryFacts facts;
    while (walk.reader->NextRaw(entry, facts)) sink(entry, facts);
    if (parsed.verified_list && walk.source && walk.source->Done()) {
      // Read again after a signature verified: the bytes must be those it covered.
      if (walk.source->Digest() != parsed.verified_digest) {
        throw FormatError(OstrelException::CRLFORMAT,
                          "the file changed after its signature was checked");
      }
    }
  });
  if (walk.source) {
    hashed =
        hashed && walk.source->Done() && walk.source->Hashed() &&
        EVP_DigestUpdate(context.get(), parsed.signed_tail.data(), parsed.signed_tail.size()) == 1;
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!hashed || EVP_DigestFinal_ex(context.get(), value, &size) != 1) return;
  const std::lock_guard<std::mutex> lock(parsed.signed_hash_mutex);
  Parsed::SignedHash& hash = parsed.signed_hash;
  hash.digest_nid = EVP_MD_get_type(digest);
  hash.value.assign(value, value + size);
  hash.from_file = static_cast<bool>(walk.source);
  hash.list_digest = walk.source ? walk.source->Digest() : 0;
  hash.ready = true;
}

int OpenSslCrl::ScanRawEntries(const crl_reader::ScanSerials& serials, bool hash,
                               const crl_reader::ScanSink& sink) const {
  if (!parsed_) return 0;
  const Parsed& parsed = *parsed_;
  if (parsed.whole) {
    // OpenSSL parsed it whole (and checks its signature itself): its entries one by one.
    int count = 0;
    GetRawEntries([&](const crl_reader::RawEntry& entry, const EntryFacts& facts) {
      ++count;
      if (facts.has_issuer || facts.unknown_critical ||
          serials.Holds(entry.serial, entry.serial_size)) {
        sink(entry, facts);
      }
    });
    return count;
  }
  const ASN1_BIT_STRING* signature = nullptr;
  const X509_ALGOR* algorithm = nullptr;
  X509_CRL_get0_signature(parsed.header.get(), &signature, &algorithm);
  int key_nid = NID_undef;
  const EVP_MD* digest = hash ? DigestOfAlgorithm(algorithm, key_nid) : nullptr;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // Not hashed, hashed already (HashSignedBytesAhead), or an algorithm VerifySignature
  // hashes otherwise: the entries alone.
  if (digest == nullptr || parsed.hash_ahead.valid() || !context ||
      EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) {
    return parsed.Scan(serials, sink);
  }
  EVP_MD_CTX* const hashing = context.get();
  int count = 0;
  bool hashed = true;
  crl_reader::ListDigest list_digest;
  if (!parsed.FromFile()) {
    // The list's bytes are this process's own: hashed where they lie, beside the scan.
    std::thread hasher([&] {
      hashed = EVP_DigestUpdate(hashing, parsed.der.data() + parsed.layout.tbs,
                                parsed.layout.tbs_size) == 1;
    });
    try {
      count = parsed.Scan(serials, sink);
    } catch (...) {
      hasher.join();
      throw;
    }
    hasher.join();
  } else {
    // Read from the file: every block copied once, then hashed on another thread while
    // the scan reads the same copy, so that what was hashed is what was read.
    hashed = EVP_DigestUpdate(hashing, parsed.signed_head.data(), parsed.signed_head.size()) == 1;
    const auto inner =
        std::make_unique<FileListSource>(*parsed.file, parsed.pem.get(), parsed.layout.entries,
                                         parsed.layout.entries_size, parsed.block, false, false);
    parsed.Guarded([&] {
      crl_reader::HashingSource source(
          *inner,
          [hashing](const unsigned char* bytes, std::size_t size) {
            return EVP_DigestUpdate(hashing, bytes, size) == 1;
          },
          &list_digest);
      crl_reader::ScanInput input;
      input.size = parsed.layout.has_list ? parsed.layout.entries_size : 0;
      input.whole_source = &source;
      count = crl_reader::ScanEntries(input, serials, sink);
      hashed = source.Finish() && hashed && inner->Done();
    });
    if (parsed.verified_list && list_digest.Final() != parsed.verified_digest) {
      // Read again after a signature verified: the bytes must be those it covered.
      throw FormatError(OstrelException::CRLFORMAT,
                        "the file changed after its signature was checked");
    }
    hashed = hashed &&
             EVP_DigestUpdate(hashing, parsed.signed_tail.data(), parsed.signed_tail.size()) == 1;
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!hashed || EVP_DigestFinal_ex(hashing, value, &size) != 1) return count;
  const std::lock_guard<std::mutex> lock(parsed.signed_hash_mutex);
  Parsed::SignedHash& signed_hash = parsed.signed_hash;
  signed_hash.digest_nid = EVP_MD_get_type(digest);
  signed_hash.value.assign(value, value + size);
  signed_hash.from_file = parsed.FromFile();
  signed_hash.list_digest = parsed.FromFile() ? list_digest.Final() : 0;
  signed_hash.ready = true;
  return count;
}

void OpenSslCrl::GetEntriesWithFacts(
    const std::function<void(const X509CRLEntry&, const EntryFacts&)>& sink) const {
  if (!parsed_) return;
  parsed_->Guarded([&] {
    Parsed::Walk walk = parsed_->Start(EntryReader::Mode::kFill);
    X509CRLEntry entry;
    EntryFacts facts;
    while (walk.reader->Next(entry, facts)) sink(entry, facts);
    walk.Finish(*parsed_);
  });
}

OpenSslCrl::EntryScan OpenSslCrl::GetEntriesByIssuer(
    const std::function<X509CRLEntries&(const std::string& issuer)>& store_for) const {
  EntryScan scan;
  crl_reader::IssuerGrouping grouping;
  std::vector<X509CRLEntries*> stores = {&store_for("")};
  GetEntriesWithFacts([&](const X509CRLEntry& entry, const EntryFacts& facts) {
    const std::size_t issuer = grouping.IssuerOf(facts);
    if (issuer == stores.size()) stores.push_back(&store_for(grouping.Issuer(issuer)));
    scan.unknown_critical = scan.unknown_critical || facts.unknown_critical;
    stores[issuer]->Add(entry);
    ++scan.count;
  });
  for (X509CRLEntries* store : stores) store->AddFinal();
  return scan;
}

void OpenSslCrl::GetEntries(X509CRLEntries& store) const {
  // Progressable's hooks are not const; reporting does not change the list.
  auto& self = const_cast<OpenSslCrl&>(*this);
  const bool reporting = GetProgress() != nullptr;
  // A list read lazily is counted (a pass of its own) only for a bar or a sorted store,
  // which is given room for every entry before the first Add and then never grows.
  auto* sorted = dynamic_cast<OstrelSDK::Common::SortedX509CRLEntries*>(&store);
  const bool counted = reporting || sorted != nullptr || !parsed_ || !parsed_->lazy;
  self.Begin(counted ? GetEntryCount() : 0);
  try {
    if (sorted != nullptr) {
      sorted->Reserve(
          static_cast<std::size_t>(std::distance(sorted->GetBegin(), sorted->GetEnd())) +
          static_cast<std::size_t>(GetEntryCount()));
    }
    if (parsed_) {
      parsed_->Guarded([&] {
        Parsed::Walk walk = parsed_->Start(EntryReader::Mode::kFill);
        X509CRLEntry entry;
        EntryFacts facts;
        for (int i = 0; walk.reader->Next(entry, facts); ++i) {
          store.Add(entry);
          if (reporting) self.Run(i);
        }
        walk.Finish(*parsed_);
      });
    }
    store.AddFinal();
  } catch (...) {
    self.Error();
    throw;
  }
  self.End();
}

bool CrlSignatureAlgorithmDer(const X509_CRL* crl, std::vector<unsigned char>& outer,
                              std::vector<unsigned char>& inner) {
  outer.clear();
  inner.clear();
  if (crl == nullptr) return false;
  const X509_ALGOR* signature_algorithm = nullptr;
  X509_CRL_get0_signature(crl, nullptr, &signature_algorithm);
  // The signed part keeps the bytes it was decoded from, so its encoding holds the inner
  // identifier as the CRL gives it: CertificateList, TBSCertList, [version,] signature.
  unsigned char* der = nullptr;
  const int size = i2d_X509_CRL(crl, &der);
  std::unique_ptr<unsigned char, void (*)(void*)> owned(der, [](void* p) { OPENSSL_free(p); });
  if (size <= 0 || signature_algorithm == nullptr) {
    ERR_clear_error();
    return false;
  }
  const unsigned char* at = der;
  const unsigned char* const end = der + size;
  long length = 0;
  int tag = 0;
  int cls = 0;
  // Into the two SEQUENCEs (a definite or indefinite length alike), then past the version.
  for (int depth = 0; depth < 2; ++depth) {
    const int got = ASN1_get_object(&at, &length, &tag, &cls, end - at);
    if ((got & 0x80) != 0 || (got & V_ASN1_CONSTRUCTED) == 0 || tag != V_ASN1_SEQUENCE ||
        cls != V_ASN1_UNIVERSAL) {
      ERR_clear_error();
      return false;
    }
  }
  const unsigned char* field = at;
  const int got = ASN1_get_object(&at, &length, &tag, &cls, end - at);
  if ((got & 0x80) != 0) {
    ERR_clear_error();
    return false;
  }
  if (tag == V_ASN1_INTEGER && cls == V_ASN1_UNIVERSAL && (got & V_ASN1_CONSTRUCTED) == 0 &&
      length <= end - at) {
    field = at + length;
  }
  std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> inside(
      d2i_X509_ALGOR(nullptr, &field, end - field), X509_ALGOR_free);
  unsigned char* outer_der = nullptr;
  unsigned char* inner_der = nullptr;
  const int outer_size = i2d_X509_ALGOR(signature_algorithm, &outer_der);
  const int inner_size = inside ? i2d_X509_ALGOR(inside.get(), &inner_der) : -1;
  const bool read = outer_size > 0 && inner_size > 0;
  if (read) {
    outer.assign(outer_der, outer_der + outer_size);
    inner.assign(inner_der, inner_der + inner_size);
  }
  OPENSSL_free(outer_der);
  OPENSSL_free(inner_der);
  ERR_clear_error();
  return read;
}

bool CrlSignatureAlgorithmsMatch(const X509_CRL* crl) {
  std::vector<unsigned char> outer;
  std::vector<unsigned char> inner;
  return CrlSignatureAlgorithmDer(crl, outer, inner) && outer == inner;
}

}  // namespace ostrel
