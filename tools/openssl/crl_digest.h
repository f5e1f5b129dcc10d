// A keyed digest of a CRL's bytes, to tell whether a file changed between two reads of
// it.

#ifndef OSTREL_TOOLS_OPENSSL_CRL_DIGEST_H_
#define OSTREL_TOOLS_OPENSSL_CRL_DIGEST_H_

#include <cstddef>
#include <cstdint>

namespace ostrel {
namespace crl_reader {

// A keyed digest of bytes, to tell whether a file changed between two reads of it: NH
// over 256-octet blocks (as in UMAC, twice with shifted keys), whose sums go into a
// polynomial modulo 2^61 - 1, all at keys drawn at random once per process. Two different
// byte strings of one length give the same value with a chance of about 2^-64 plus
// their length over 2^61, however they were chosen, while the keys are not known. The
// value does not depend on how the bytes are split between calls.
class ListDigest {
 public:
  static constexpr std::size_t kBlockWords = 64;
  static constexpr std::size_t kBlockSize = 4 * kBlockWords;

  ListDigest();
  void Update(const unsigned char* bytes, std::size_t size);
  // The value over everything given (and its length).
  std::uint64_t Final() const;

 private:
  void Word(std::uint64_t word);
  void Block(const unsigned char* bytes);

  std::uint64_t key_ = 0;
  std::uint32_t nh_keys_[kBlockWords + 4] = {};
  std::uint64_t hash_ = 0;
  std::uint64_t length_ = 0;
  unsigned char pending_[kBlockSize] = {};
  std::size_t used_ = 0;  // octets in pending_
};

}  // namespace crl_reader
}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_CRL_DIGEST_H_
