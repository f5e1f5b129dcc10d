// The CRL reader's time caches.

#include "openssl/entry_time_cache.h"

#include <cstring>

namespace ostrel {
namespace crl_reader {

using OstrelSDK::Common::Date;

namespace {
constexpr std::size_t kDateSlots = 4096;  // each a power of two
constexpr int kTimeBits = 11;
constexpr std::size_t kTimeSlots = std::size_t{1} << kTimeBits;
}  // namespace

LocalDates::LocalDates() : slots_(kDateSlots) {}

const Date& LocalDates::Get(long long seconds) {
  std::size_t at = static_cast<std::size_t>(
                       (static_cast<unsigned long long>(seconds) * 0x9E3779B97F4A7C15ull) >> 52) &
                   (kDateSlots - 1);
  while (slots_[at].used) {
    if (slots_[at].seconds == seconds) return slots_[at].date;
    at = (at + 1) & (kDateSlots - 1);
  }
  if (used_ == kDateSlots / 2) {
    // Full enough that probes grow long: start afresh.
    for (Slot& slot : slots_) slot.used = false;
    used_ = 0;
    return Get(seconds);
  }
  Slot& slot = slots_[at];
  slot.used = true;
  slot.seconds = seconds;
  slot.date = Date();
  slot.date.SetDate(seconds);
  ++used_;
  return slot.date;
}

namespace {

// The first and the last eight octets (overlapping): with the tag, which fixes the size,
// they give the time exactly.
inline void TimeKey(const unsigned char* content, std::size_t size, std::uint64_t (&key)[2]) {
  std::memcpy(&key[0], content, 8);
  std::memcpy(&key[1], content + size - 8, 8);
}

}  // namespace

TimeCache::TimeCache() : slots_(kTimeSlots, Slot{{0, 0}, 0, 0, false}) {}

std::size_t TimeCache::Home(unsigned char tag, const std::uint64_t (&key)[2]) const {
  const std::uint64_t hash =
      (key[0] * 0x9E3779B97F4A7C15ull + key[1] + tag) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::size_t>(hash >> (64 - kTimeBits));  // the best-mixed bits
}

bool TimeCache::Find(unsigned char tag, const unsigned char* content, std::size_t size,
                     long long& seconds) const {
  std::uint64_t key[2];
  TimeKey(content, size, key);
  for (std::size_t at = Home(tag, key);; at = (at + 1) & (kTimeSlots - 1)) {
    const Slot& slot = slots_[at];
    if (!slot.used) return false;
    if (slot.key[0] == key[0] && slot.key[1] == key[1] && slot.tag == tag) {
      seconds = slot.seconds;
      return true;
    }
  }
}

void TimeCache::Insert(unsigned char tag, const unsigned char* content, std::size_t size,
                       long long seconds) {
  if (used_ == kTimeSlots / 2) {
    // Half full: start afresh rather than let probes grow long.
    for (Slot& slot : slots_) slot.used = false;
    used_ = 0;
  }
  std::uint64_t key[2];
  TimeKey(content, size, key);
  std::size_t at = Home(tag, key);
  while (slots_[at].used) at = (at + 1) & (kTimeSlots - 1);
  slots_[at] = Slot{{key[0], key[1]}, seconds, tag, true};
  ++used_;
}

}  // namespace crl_reader
}  // namespace ostrel
