// Local time for the compact store, which keeps UTC seconds: the local Dates its lookups
// give, and the seconds of the local Dates it is given, each through the offset of local
// time worked out once per day (or per hour, on a day whose offset changes), so that a
// list's many entries of one day cost one conversion.

#ifndef OSTREL_TOOLS_CRLINDEX_TIME_CACHE_H_
#define OSTREL_TOOLS_CRLINDEX_TIME_CACHE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "OstrelSDK/Common/Values.h"

namespace ostrel {
namespace crlindex {
namespace internal {

// Local Dates of UTC seconds, as Date::SetDate gives them, through the offset of local
// time on each UTC day: worked out (two conversions) when a day is met the second time,
// and kept when the day holds no change of offset, so that lookups of recent days convert
// nothing. Several threads may convert at once: each day's slot is one atomic word, and
// every thread writes the same word for a day.
class LocalDays {
 public:
  LocalDays() { Forget(); }
  // A copy starts empty, as the time zone may have changed since.
  LocalDays(const LocalDays&) : LocalDays() {}
  LocalDays& operator=(const LocalDays& other) {
    if (this != &other) Forget();
    return *this;
  }
  ~LocalDays() = default;

  // Sets date to the local time of seconds, as date.SetDate(seconds) does.
  void Set(std::int64_t seconds, OstrelSDK::Common::Date& date) const;
  // Drops what is known (after a change of time zone).
  void Forget();

 private:
  static constexpr std::size_t kSlots = 1024;
  mutable std::atomic<std::uint64_t> slots_[kSlots];
};

// UTC seconds of local Dates, as Date::GetDate gives them for a Date that SetDate gives
// back unchanged, through the local seconds of the start of recent days and hours (by
// year, month, day and hour). A span is kept only when it holds no change of offset.
// Not for several threads at once.
class LocalSeconds {
 public:
  LocalSeconds() = default;
  // A copy starts empty, as the time zone may have changed since.
  LocalSeconds(const LocalSeconds&) {}
  LocalSeconds& operator=(const LocalSeconds& other) {
    if (this != &other) Clear();
    return *this;
  }
  LocalSeconds(LocalSeconds&&) noexcept = default;
  LocalSeconds& operator=(LocalSeconds&&) noexcept = default;
  ~LocalSeconds() = default;

  // The seconds of date into seconds; false, with seconds unchanged, when SetDate would
  // not give date back (an impossible date, or a local time the clocks skip).
  bool Get(const OstrelSDK::Common::Date& date, std::int64_t& seconds);
  // Drops what is known and gives back its memory.
  void Clear();
  // Bytes of memory held.
  std::size_t Bytes() const;

 private:
  struct Slot {
    // No day or hour has this key (keys of years that an int holds are far from it).
    std::int64_t key = std::numeric_limits<std::int64_t>::min();
    std::int64_t start = 0;
  };
  // The local seconds of first (date's day at first_hour:00:00), when the span from
  // first to last (the day's last_hour:59:59, span seconds later) holds no change of
  // offset, from table or worked out into it; false when it holds one.
  bool LinearSpan(std::vector<Slot>& table, std::size_t& misses, std::int64_t key,
                  const OstrelSDK::Common::Date& date, int first_hour, int last_hour,
                  std::int64_t span, std::int64_t& start);

  std::vector<Slot> hours_;
  std::size_t hour_misses_ = 0;  // hours worked out since hours_ was last made
  std::vector<Slot> days_;
  std::size_t day_misses_ = 0;
  // The day Get met last and the local seconds of its start, when it holds no change of
  // offset: lists often give many entries of one day in a row.
  Slot last_day_;
  // Local time minus UTC, in seconds, at the last hour that needed working out.
  std::int64_t local_offset_ = 0;
};

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_TIME_CACHE_H_
