// The CRL reader's caches of revocation times: seconds by the time's encoding, and local
// Dates by seconds, so that lists revoked in batches, which repeat the same few times
// many times over, convert each once.

#ifndef OSTREL_TOOLS_OPENSSL_ENTRY_TIME_CACHE_H_
#define OSTREL_TOOLS_OPENSSL_ENTRY_TIME_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "OstrelSDK/Common/Values.h"

namespace ostrel {
namespace crl_reader {

// Local-time Dates of UTC seconds, each distinct time converted once while the cache
// holds it (lists issued in batches repeat the same few times many times over).
class LocalDates {
 public:
  LocalDates();
  const OstrelSDK::Common::Date& Get(long long seconds);

 private:
  struct Slot {
    long long seconds = 0;
    bool used = false;
    OstrelSDK::Common::Date date;
  };
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Revocation times by their encoding (tag and content of a time in RFC 5280's form), so
// that a time met again costs a lookup in a table small enough to stay in cache.
class TimeCache {
 public:
  TimeCache();
  // True, with the seconds stored for the time (content of size 13 or 15), when it is held.
  bool Find(unsigned char tag, const unsigned char* content, std::size_t size,
            long long& seconds) const;
  // Stores seconds for the time, which Find did not find.
  void Insert(unsigned char tag, const unsigned char* content, std::size_t size, long long seconds);

 private:
  struct Slot {
    std::uint64_t key[2];
    long long seconds;
    unsigned char tag;
    bool used;
  };
  std::size_t Home(unsigned char tag, const std::uint64_t (&key)[2]) const;

  std::vector<Slot> slots_;  // open addressing, at most half full
  std::size_t used_ = 0;
};

}  // namespace crl_reader
}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_ENTRY_TIME_CACHE_H_
