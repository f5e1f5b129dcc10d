// ListDigest.

#include "openssl/crl_digest.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace ostrel {
namespace crl_reader {
namespace {

constexpr std::uint64_t kDigestPrime = (std::uint64_t{1} << 61) - 1;

__extension__ typedef unsigned __int128 Wide;  // g++ and clang on 64-bit targets

std::uint64_t MultiplyMod(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  std::uint64_t r = static_cast<std::uint64_t>(product & kDigestPrime) +
                    static_cast<std::uint64_t>(product >> 61);
  r = (r & kDigestPrime) + (r >> 61);
  return r >= kDigestPrime ? r - kDigestPrime : r;
}

// Random words drawn once per process: the polynomial's point, then the NH keys.
const std::uint64_t* DigestKeys() {
  static const std::vector<std::uint64_t> keys = [] {
    std::random_device device;
    std::vector<std::uint64_t> words(1 + (ListDigest::kBlockWords + 4) / 2);
    for (std::uint64_t& word : words) word = static_cast<std::uint64_t>(device()) << 32 | device();
    words[0] &= kDigestPrime;
    if (words[0] == 0 || words[0] == kDigestPrime) words[0] = 0x1234567;
    return words;
  }();
  return keys.data();
}

}  // namespace

ListDigest::ListDigest() {
  const std::uint64_t* keys = DigestKeys();
  key_ = keys[0];
  std::memcpy(nh_keys_, keys + 1, sizeof nh_keys_);
}

void ListDigest::Word(std::uint64_t word) {
  std::uint64_t h = MultiplyMod(hash_, key_) + word;  // word < 2^57
  hash_ = h >= kDigestPrime ? h - kDigestPrime : h;
}

void ListDigest::Block(const unsigned char* bytes) {
  // NH (as in UMAC) twice, the second with the keys moved by four words: each 2^-32
  // universal, together 2^-64; their sums go into the polynomial as 32-bit words.
  std::uint32_t m[kBlockWords];
  std::memcpy(m, bytes, sizeof m);
  const std::uint32_t* k = nh_keys_;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  for (std::size_t i = 0; i < kBlockWords; i += 2) {
    a += static_cast<std::uint64_t>(static_cast<std::uint32_t>(m[i] + k[i])) *
         static_cast<std::uint32_t>(m[i + 1] + k[i + 1]);
    b += static_cast<std::uint64_t>(static_cast<std::uint32_t>(m[i] + k[i + 4])) *
         static_cast<std::uint32_t>(m[i + 1] + k[i + 5]);
  }
  Word(a & 0xFFFFFFFFu);
  Word(a >> 32);
  Word(b & 0xFFFFFFFFu);
  Word(b >> 32);
}

void ListDigest::Update(const unsigned char* bytes, std::size_t size) {
  length_ += size;
  if (used_ != 0) {
    const std::size_t take = std::min(size, kBlockSize - used_);
    std::memcpy(pending_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    size -= take;
    if (used_ < kBlockSize) return;
    Block(pending_);
    used_ = 0;
  }
  for (; size >= kBlockSize; bytes += kBlockSize, size -= kBlockSize) Block(bytes);
  std::memcpy(pending_, bytes, size);
  used_ = size;
}

std::uint64_t ListDigest::Final() const {
  ListDigest copy = *this;
  if (copy.used_ != 0) {
    std::memset(copy.pending_ + copy.used_, 0, kBlockSize - copy.used_);
    copy.Block(copy.pending_);
  }
  copy.Word(length_ & 0x00FFFFFFFFFFFFFFull);
  return copy.hash_;
}

}  // namespace crl_reader
}  // namespace ostrel
