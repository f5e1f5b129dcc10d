// The compact store's local-time caches.

#include "crlindex/time_cache.h"

#include <ctime>

#include "crlindex/civil_time.h"

namespace ostrel {
namespace crlindex {
namespace internal {

using OstrelSDK::Common::Date;

namespace {

// Local time minus UTC at seconds, from the broken-down local time; false when the
// platform cannot convert seconds.
bool OffsetAt(std::int64_t seconds, std::int64_t& offset) {
  const auto t = static_cast<std::time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return false;
  offset = SecondsFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday,
                            local.tm_hour, local.tm_min, local.tm_sec) -
           seconds;
  return true;
}

// What a day's slot says: bits 32 and up the day (from 1970, plus 2^31), bits 24 and 25
// the state, bits 0 to 23 the offset plus 2^23.
constexpr std::uint64_t kSeen = 1;    // met once, offset not worked out
constexpr std::uint64_t kLinear = 2;  // one offset all day
constexpr std::uint64_t kMixed = 3;   // the offset changes in the day
constexpr std::int64_t kDayBias = std::int64_t{1} << 31;
constexpr std::int64_t kOffsetBias = std::int64_t{1} << 23;

}  // namespace

void LocalDays::Forget() {
  for (auto& slot : slots_) slot.store(0, std::memory_order_relaxed);
}

void LocalDays::Set(std::int64_t seconds, Date& date) const {
  const std::int64_t day = FloorDiv(seconds, kDaySeconds);
  if (day <= -kDayBias || day >= kDayBias) {
    date.SetDate(static_cast<long long>(seconds));
    return;
  }
  const auto tag = static_cast<std::uint64_t>(day + kDayBias);
  std::atomic<std::uint64_t>& slot = slots_[(tag * 0x9E3779B97F4A7C15ull) >> 54 & (kSlots - 1)];
  std::uint64_t word = slot.load(std::memory_order_relaxed);
  if (word >> 32 != tag) {
    // A day met the first time: converted on its own; most such days are not met again.
    slot.store(tag << 32 | kSeen << 24, std::memory_order_relaxed);
    date.SetDate(static_cast<long long>(seconds));
    return;
  }
  if ((word >> 24 & 3) == kSeen) {
    // The day's first and last second have the same offset: the day has one offset.
    std::int64_t first = 0;
    std::int64_t last = 0;
    const std::int64_t start = day * kDaySeconds;
    const bool linear = OffsetAt(start, first) && OffsetAt(start + kDaySeconds - 1, last) &&
                        first == last && first > -kOffsetBias && first < kOffsetBias;
    word = tag << 32 | (linear ? kLinear << 24 | static_cast<std::uint64_t>(first + kOffsetBias)
                               : kMixed << 24);
    slot.store(word, std::memory_order_relaxed);
  }
  if ((word >> 24 & 3) != kLinear) {
    date.SetDate(static_cast<long long>(seconds));
    return;
  }
  // The civil date and time of the local seconds.
  const std::int64_t local = seconds + static_cast<std::int64_t>(word & 0xFFFFFF) - kOffsetBias;
  const CivilDate civil = CivilFromDays(FloorDiv(local, kDaySeconds));
  const CivilClock clock = ClockOfSeconds(local);
  date.year = static_cast<int>(civil.year);
  date.month = civil.month;
  date.day = civil.day;
  date.hour = clock.hour;
  date.minute = clock.minute;
  date.second = clock.second;
}

namespace {

constexpr std::int64_t kNotLinear = std::numeric_limits<std::int64_t>::min();

bool RoundTrips(const Date& date, long long seconds) {
  Date back;
  back.SetDate(seconds);
  return back == date;
}

}  // namespace

bool LocalSeconds::LinearSpan(std::vector<Slot>& table, std::size_t& misses, std::int64_t key,
                              const Date& date, int first_hour, int last_hour, std::int64_t span,
                              std::int64_t& start) {
  // A small table first; four times larger (and empty) whenever half as many spans as it
  // has slots were worked out, up to 65536 slots.
  if (table.empty() || (misses > table.size() / 2 && table.size() < 65536)) {
    table.assign(table.empty() ? 1024 : table.size() * 4, Slot());
    misses = 0;
  }
  const unsigned bits = static_cast<unsigned>(__builtin_ctzll(table.size()));
  Slot& slot = table[static_cast<std::size_t>(
      (static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> (64 - bits))];
  if (slot.key != key) {
    ++misses;
    const std::int64_t civil = SecondsFromCivil(date.year, date.month, date.day, first_hour, 0, 0);
    const Date first(date.year, date.month, date.day, first_hour, 0, 0);
    const Date last(date.year, date.month, date.day, last_hour, 59, 59);
    // A span whose first and last second both round-trip, span seconds apart, holds no
    // change of offset. First a guess from the offset last worked out (two conversions to
    // local time), then the calendar's own answer (mktime, far slower).
    long long from = civil - local_offset_;
    bool linear = RoundTrips(first, from) && RoundTrips(last, from + span);
    if (!linear) {
      Date a = first;
      Date b = last;
      from = a.GetDate();
      const long long to = b.GetDate();
      linear = to - from == span && RoundTrips(first, from) && RoundTrips(last, to);
      if (linear) local_offset_ = civil - from;
    }
    slot.key = key;
    slot.start = linear ? from : kNotLinear;
  }
  if (slot.start == kNotLinear) return false;
  start = slot.start;
  return true;
}

bool LocalSeconds::Get(const Date& date, std::int64_t& seconds) {
  const bool regular = date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 &&
                       date.hour >= 0 && date.hour <= 23 && date.minute >= 0 && date.minute <= 59 &&
                       date.second >= 0 && date.second <= 59;
  if (regular) {
    // Most days hold no change of offset, so one table entry serves a whole day; the
    // days that do are taken an hour at a time.
    const std::int64_t day =
        (static_cast<std::int64_t>(date.year) * 13 + date.month) * 32 + date.day;
    const std::int64_t into_hour = std::int64_t{date.minute} * 60 + date.second;
    if (day == last_day_.key) {
      seconds = last_day_.start + std::int64_t{date.hour} * 3600 + into_hour;
      return true;
    }
    std::int64_t start = 0;
    if (LinearSpan(days_, day_misses_, day, date, 0, 23, 86399, start)) {
      last_day_ = {day, start};
      seconds = start + std::int64_t{date.hour} * 3600 + into_hour;
      return true;
    }
    if (LinearSpan(hours_, hour_misses_, day * 24 + date.hour, date, date.hour, date.hour, 3599,
                   start)) {
      seconds = start + into_hour;
      return true;
    }
  }
  Date copy = date;
  const long long s = copy.GetDate();
  if (!RoundTrips(date, s)) return false;
  seconds = s;
  return true;
}

void LocalSeconds::Clear() { *this = LocalSeconds(); }

std::size_t LocalSeconds::Bytes() const {
  return (hours_.capacity() + days_.capacity()) * sizeof(Slot);
}

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel
