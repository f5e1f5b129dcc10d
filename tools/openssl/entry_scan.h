// A scan of a CRL's entries that only looks: each entry walked by its lengths, its serial
// compared (length, then octets) with the few serials asked, its revocation date and
// extensions checked in place, and only the entries that matter decoded (those of the
// serials asked, and those that name a certificate issuer or carry an unknown critical
// extension). Whatever the scan does not take in its canonical form goes to EntryReader,
// entry by entry, so that the scan accepts and refuses exactly what the reader does. A
// large list is split between threads, each starting at the first entry it recognises in
// its part; the parts count only when each starts where the one before it stopped.

#ifndef OSTREL_TOOLS_OPENSSL_ENTRY_SCAN_H_
#define OSTREL_TOOLS_OPENSSL_ENTRY_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "openssl/crl_digest.h"
#include "openssl/crl_reader.h"

namespace ostrel {
namespace crl_reader {

// The serials a scan looks for, as a list encodes them: the content octets of each one's
// DER INTEGER (two's complement, no needless sign octet).
class ScanSerials {
 public:
  // Adds the serial of magnitude bytes (as many as its normal form has digit pairs) and
  // sign. One that no DER INTEGER encodes (a negative zero, leading zero octets) is
  // never found.
  void Add(const unsigned char* bytes, std::size_t length, bool negative);
  bool Empty() const { return count_ == 0; }

  // True when content (size octets of a minimal INTEGER) is one of the serials.
  bool Holds(const unsigned char* content, std::size_t size) const {
    if (size < kShort) {
      if ((short_lengths_[size >> 6] >> (size & 63) & 1) == 0) return false;
    } else if (!long_) {
      return false;
    }
    // The others mostly end in an octet none of those held ends in.
    const unsigned char last = content[size - 1];
    if ((ends_[last >> 6] >> (last & 63) & 1) == 0) return false;
    return Search(content, size);
  }

 private:
  static constexpr std::size_t kShort = 128;  // lengths with a bit each

  bool Search(const unsigned char* content, std::size_t size) const;

  std::vector<std::string> contents_;  // sorted
  std::size_t count_ = 0;
  std::array<std::uint64_t, 2> short_lengths_{};
  bool long_ = false;
  std::array<std::uint64_t, 4> ends_{};
};

// An entry the scan decoded, as EntryReader gives it in raw mode.
using ScanSink = std::function<void(const RawEntry& entry, const EntryFacts& facts)>;

// What a scan runs over: a list's content (its entries), size octets, given by sources
// of its bytes from an offset on to its end.
struct ScanInput {
  std::size_t size = 0;
  // The content in one piece, when it lies in memory; or null.
  const unsigned char* bytes = nullptr;
  // Otherwise the content from offset from to its end (windows of a file, say); each
  // thread of the scan makes its own.
  std::function<std::unique_ptr<ListSource>(std::size_t from)> source;
  // Or all of it from this source, owned by the caller, on one thread.
  ListSource* whole_source = nullptr;
  // Threads the scan may run on: 0 for as many as pay for the list's size.
  int threads = 0;
};

// Scans every entry of input, giving sink, in list order, the entries of serials and
// those with a certificate issuer or an unknown critical extension. Returns the number
// of entries. Throws CRLFORMAT as EntryReader does, for the first entry it refuses (none
// given to sink after it), and whatever sink throws. Parts a thread scanned are given
// once they are known to be of the list: a thread that ran into what it refuses, or holds
// more decoded entries than a scan keeps aside, makes the list scanned again on one
// thread, where entries go to sink as they are read.
int ScanEntries(const ScanInput& input, const ScanSerials& serials, const ScanSink& sink);

// A source of a list's bytes that copies what inner gives into buffers of its own, so
// that what is read is exactly what was hashed: each block, once copied, goes to update
// on a thread of its own while the reader goes on, and to digest (when given) on the
// reader's thread. Finish waits for the hashing.
class HashingSource final : public ListSource {
 public:
  // update gets each block in order and returns false when it cannot take it. digest may
  // be null.
  HashingSource(ListSource& inner, std::function<bool(const unsigned char*, std::size_t)> update,
                ListDigest* digest);
  ~HashingSource() override;
  HashingSource(const HashingSource&) = delete;
  HashingSource& operator=(const HashingSource&) = delete;

  bool More(const unsigned char*& at, const unsigned char*& end, std::size_t want) override;
  // Waits until every block given out was hashed; false when update refused one, or the
  // inner source was not read to its end.
  bool Finish();

 private:
  struct Shared;
  ListSource& inner_;
  const unsigned char* inner_end_ = nullptr;  // the end of what inner_ gave last
  ListDigest* digest_;
  std::unique_ptr<Shared> shared_;
  bool ended_ = false;
};

}  // namespace crl_reader
}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_ENTRY_SCAN_H_
