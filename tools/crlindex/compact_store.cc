// CompactX509CRLEntries and the lookups it shares with the mapped index sections.

#include "crlindex/compact_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "crlindex/civil_time.h"
#include "crlindex/hex_sixteen.h"

namespace ostrel {
namespace crlindex {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::X509CRLEntry;

namespace {

// Bytes [0, n) (n at most 8) as a big-endian number, zeros after them: numbers of equal-
// length keys compare as the bytes do.
inline std::uint64_t Chunk(const unsigned char* bytes, std::size_t n) {
  if (n >= 8) {
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    return __builtin_bswap64(value);
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value << 8 | (i < n ? bytes[i] : 0);
  return value;
}

// What each byte of a serial text is: a digit's value (0 to 15), or one of these. Tables,
// not comparisons: random hex digits would mispredict a branch on every other one.
constexpr unsigned char kBad = 0xFF;
constexpr unsigned char kSkip = 0x10;  // dropped by the normal form: space : tab LF CR
constexpr unsigned char kMinus = 0x20;

struct ByteClasses {
  unsigned char normal[256];  // the tool's normal form: 0-9 and A-F only
  unsigned char query[256];   // a query before normalising: a-f too, and separators
};

constexpr ByteClasses MakeByteClasses() {
  ByteClasses t{};
  for (int c = 0; c < 256; ++c) {
    t.normal[c] = kBad;
    t.query[c] = kBad;
  }
  for (int c = '0'; c <= '9'; ++c) t.normal[c] = t.query[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) {
    t.normal[c] = t.query[c] = static_cast<unsigned char>(c - 'A' + 10);
    t.query[c + 0x20] = static_cast<unsigned char>(c - 'A' + 10);
  }
  for (const char c : {' ', ':', '\t', '\n', '\r'}) t.query[static_cast<unsigned char>(c)] = kSkip;
  t.query[static_cast<unsigned char>('-')] = kMinus;
  return t;
}

constexpr ByteClasses kClasses = MakeByteClasses();

inline unsigned char ClassOf(const unsigned char (&table)[256], char c) {
  return table[static_cast<unsigned char>(c)];
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Queries of up to this many bytes are parsed on the stack.
constexpr std::size_t kStackSerial = 64;

// Eight digits of the normal form (0-9, A-F) at text into four bytes at out, eight
// characters at once; false, with out unspecified, when one of them is not such a digit.
inline bool ParseEight(const char* text, unsigned char* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t x;
  std::memcpy(&x, text, 8);
  if ((x & kHigh) != 0) return false;
  // Each byte below 0x80: adding 0x80 - c sets its high bit exactly when it is c or more,
  // with no carry into the next byte.
  const auto at_least = [x](unsigned c) { return (x + kOnes * (0x80 - c)) & kHigh; };
  const std::uint64_t digit = at_least('0') & ~at_least('9' + 1);
  const std::uint64_t letter = at_least('A') & ~at_least('F' + 1);
  if ((digit | letter) != kHigh) return false;
  // Nibbles (a letter's low four bits plus 9), then each pair of them into a byte, the
  // first character the high nibble, and the four bytes together.
  const std::uint64_t nibbles = (x & (kOnes * 0x0F)) + (letter >> 7) * 9;
  std::uint64_t v = (nibbles & 0x00FF00FF00FF00FFull) << 4 | (nibbles >> 8 & 0x00FF00FF00FF00FFull);
  v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
  v = (v | v >> 16) & 0xFFFFFFFFull;
  const auto bytes = static_cast<std::uint32_t>(v);
  std::memcpy(out, &bytes, 4);
  return true;
#else
  unsigned bad = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned high = ClassOf(kClasses.normal, text[2 * i]);
    const unsigned low = ClassOf(kClasses.normal, text[2 * i + 1]);
    bad |= (high | low) & 0xF0;
    out[i] = static_cast<unsigned char>(high << 4 | (low & 0x0F));
  }
  return bad == 0;
#endif
}

// Parses the normal form into out (room for text.size() / 2 bytes); the byte count, or
// -1 for another form.
long ParseInto(std::string_view text, unsigned char* out, bool& negative) {
  negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() % 2 != 0) return -1;
  const std::size_t n = text.size() / 2;
  std::size_t i = 0;
  for (; kHexSixteen && i + 8 <= n; i += 8) {
    if (!HexSixteen<false>(text.data() + 2 * i, out + i)) return -1;
  }
  for (; i + 4 <= n; i += 4) {
    if (!ParseEight(text.data() + 2 * i, out + i)) return -1;
  }
  unsigned bad = 0;
  for (; i < n; ++i) {
    const unsigned high = ClassOf(kClasses.normal, text[2 * i]);
    const unsigned low = ClassOf(kClasses.normal, text[2 * i + 1]);
    bad |= (high | low) & 0xF0;
    out[i] = static_cast<unsigned char>(high << 4 | (low & 0x0F));
  }
  return bad != 0 ? -1 : static_cast<long>(n);
}

// PreAdjust's normal form of text (a to f upper-cased; space, ':', tab, LF and CR
// dropped), parsed as ParseInto parses it, in one pass: the byte count, or -1 when the
// normalised text is not in the tool's normal form. out has room for text.size() / 2.
long ParseQuery(const std::string& text, unsigned char* out, bool& negative) {
  negative = false;
  std::size_t digits = 0;
  int high = 0;
  bool any = false;  // a byte kept before this one
  for (const char ch : text) {
    const unsigned value = ClassOf(kClasses.query, ch);
    if (value < 16) {
      any = true;
      if (digits % 2 == 0) {
        high = static_cast<int>(value);
      } else {
        out[digits / 2] = static_cast<unsigned char>(high << 4 | static_cast<int>(value));
      }
      ++digits;
      continue;
    }
    if (value == kSkip) continue;
    if (value == kMinus && !any) {
      negative = true;
      any = true;
      continue;
    }
    return -1;
  }
  if (digits == 0 || digits % 2 != 0) return -1;
  return static_cast<long>(digits / 2);
}

// memcpy of n bytes, without a call for the lengths of a record's parts (8 to 32).
inline void CopyShort(unsigned char* to, const unsigned char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    unsigned char head[8];
    unsigned char tail[8];
    std::memcpy(head, from, 8);
    std::memcpy(tail, from + n - 8, 8);
    std::memcpy(to, head, 8);
    std::memcpy(to + n - 8, tail, 8);
  } else if (n > 16 && n <= 32) {
    unsigned char head[16];
    unsigned char tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + n - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + n - 16, tail, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

// Memory aligned to cache lines, for the prefixes (a lookup prefetches the sixteen
// descendants four levels down, which then fill two whole lines) and the records; blocks
// of a large page or more are aligned to large pages and asked to be backed by them, so
// that the lookups' random reads do not miss the TLB at every step.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Bytes rounded up to whole large pages.
inline std::size_t MappedSize(std::size_t bytes) {
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

std::atomic<std::size_t> mapped_bytes{0};
std::atomic<std::size_t> mapped_peak{0};

void CountMapped(std::size_t added, std::size_t removed) {
  const std::size_t now = mapped_bytes.fetch_add(added, std::memory_order_relaxed) + added;
  mapped_bytes.fetch_sub(removed, std::memory_order_relaxed);
  std::size_t peak = mapped_peak.load(std::memory_order_relaxed);
  while (now > peak && !mapped_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

template <typename T>
struct LineAllocator {
  using value_type = T;
  LineAllocator() = default;
  template <typename U>
  explicit LineAllocator(const LineAllocator<U>&) {}
  // Blocks of a large page or more are mappings of their own, whatever the heap's state:
  // from the heap (where the C library puts large blocks once it has freed one as large)
  // they would cost a search of its free lists, and their pages would seldom be large.
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) {
      return static_cast<T*>(::operator new(bytes, std::align_val_t(64)));
    }
    // A large page more than needed is mapped, and what lies outside the aligned block
    // given back at once.
    const std::size_t mapped = MappedSize(bytes);
    void* const p = ::mmap(nullptr, mapped + kLargePage, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* const at = static_cast<unsigned char*>(p);
    const std::size_t head =
        (kLargePage - reinterpret_cast<std::uintptr_t>(at) % kLargePage) % kLargePage;
    if (head != 0) ::munmap(at, head);
    ::munmap(at + head + mapped, kLargePage - head);
    static_cast<void>(::madvise(at + head, mapped, MADV_HUGEPAGE));
    CountMapped(mapped, 0);
    return reinterpret_cast<T*>(at + head);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) {
      ::operator delete(p, std::align_val_t(64));
    } else {
      ::munmap(p, MappedSize(bytes));
      CountMapped(0, MappedSize(bytes));
    }
  }
  // Items grown without a value are left unwritten (default-initialised), not zeroed:
  // every array here is written whole right after it grows, and a second pass over
  // tens of megabytes would cost as much as the writing itself.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const LineAllocator&) const { return true; }
  bool operator!=(const LineAllocator&) const { return false; }
};

// Bytes that grow at the end without being copied byte by byte: small blocks through
// realloc, blocks of a large page or more mapped on their own (asked to be backed by large
// pages, which the kernel zeroes in far fewer faults) and grown by remapping their pages,
// with no copy. Bytes added are left unwritten. (A vector with LineAllocator's construct
// copies byte by byte as it grows; one with the standard allocator zeroes what it adds.)
class GrowingBytes {
 public:
  GrowingBytes() = default;
  GrowingBytes(const GrowingBytes& other) {
    Reserve(other.size_);
    if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_);
    size_ = other.size_;
  }
  GrowingBytes(GrowingBytes&& other) noexcept { Swap(other); }
  GrowingBytes& operator=(const GrowingBytes& other) {
    GrowingBytes copy(other);
    Swap(copy);
    return *this;
  }
  GrowingBytes& operator=(GrowingBytes&& other) noexcept {
    GrowingBytes taken(std::move(other));
    Swap(taken);
    return *this;
  }
  ~GrowingBytes() {
    if (mapped_) {
      ::munmap(data_, capacity_);
      CountMapped(0, capacity_);
    } else {
      std::free(data_);
    }
  }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  // n more bytes at the end, unwritten.
  unsigned char* Append(std::size_t n) {
    if (capacity_ - size_ < n) SetCapacity(std::max({size_ + n, 2 * capacity_, std::size_t{4096}}));
    unsigned char* const at = data_ + size_;
    size_ += n;
    return at;
  }
  // Drops the bytes from size on.
  void Truncate(std::size_t size) { size_ = std::min(size, size_); }
  void Reserve(std::size_t capacity) {
    if (capacity > capacity_) SetCapacity(capacity);
  }
  void Swap(GrowingBytes& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }

 private:
  // Out of line: Append, on the path of every Add, stays small enough to inline.
  [[gnu::noinline]] void SetCapacity(std::size_t capacity) {
    if (!mapped_ && capacity < kLargePage) {
      void* const block = std::realloc(data_, capacity);
      if (block == nullptr) throw std::bad_alloc();
      data_ = static_cast<unsigned char*>(block);
      capacity_ = capacity;
      return;
    }
    capacity = MappedSize(capacity);
    void* block = MAP_FAILED;
    if (mapped_) {
      block = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    } else {
      block = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (block == MAP_FAILED) throw std::bad_alloc();
    static_cast<void>(::madvise(block, capacity, MADV_HUGEPAGE));
    CountMapped(capacity, mapped_ ? capacity_ : 0);
    if (!mapped_) {
      if (size_ != 0) std::memcpy(block, data_, size_);
      std::free(data_);
      mapped_ = true;
    }
    data_ = static_cast<unsigned char*>(block);
    capacity_ = capacity;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping of its own, not a heap block
};

template <typename V>
std::size_t CapacityBytes(const V& v) {
  return v.capacity() * sizeof(typename V::value_type);
}

template <typename V>
void Release(V& v) {
  V().swap(v);
}

}  // namespace

bool ParseNormalSerial(std::string_view text, std::vector<unsigned char>& bytes, bool& negative) {
  bytes.resize(text.size() / 2 + 1);
  const long n = ParseInto(text, bytes.data(), negative);
  if (n < 0) return false;
  bytes.resize(static_cast<std::size_t>(n));
  return true;
}

std::string NormalSerialText(const unsigned char* bytes, std::size_t length, bool negative) {
  std::string text(2 * length + (negative ? 1 : 0), '-');
  char* out = &text[negative ? 1 : 0];
  for (std::size_t i = 0; i < length; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  return text;
}

namespace internal {

std::size_t MappedBytes() { return mapped_bytes.load(std::memory_order_relaxed); }
std::size_t MappedPeak() { return mapped_peak.load(std::memory_order_relaxed); }
void ResetMappedPeak() { mapped_peak.store(MappedBytes(), std::memory_order_relaxed); }

IndexLevels::IndexLevels(std::size_t entries) {
  std::size_t items = PaddedCount(entries);
  while (items > kFanout && count < 16) {
    items = PaddedCount(items / kFanout);
    offset[count] = total;
    size[count] = items;
    total += items;
    ++count;
  }
}

namespace {

// memcmp of n bytes, eight at a time as big-endian numbers (no call for the usual
// eight-byte tails).
inline int CompareBytes(const unsigned char* a, const unsigned char* b, std::size_t n) {
  while (n >= 8) {
    const std::uint64_t x = Chunk(a, 8);
    const std::uint64_t y = Chunk(b, 8);
    if (x != y) return x < y ? -1 : 1;
    a += 8;
    b += 8;
    n -= 8;
  }
  return n == 0 ? 0 : std::memcmp(a, b, n);
}

// How many of the kFanout items at a are below x (the padding, ~0, never is).
inline std::size_t CountBelow(const std::uint64_t* a, std::uint64_t x) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kFanout; ++i) n += a[i] < x ? 1 : 0;
  return n;
}

}  // namespace

std::size_t TableView::Locate(const unsigned char* key) const {
  if (count == 0) return count;
  if (common_length != 0 && CompareBytes(key, common, common_length) != 0) return count;
  const unsigned char* const rest = key + common_length;
  const std::uint64_t x = Chunk(rest, PrefixLength());
  // Down the index, one node of kFanout items per level: the items below x in the top
  // node, then in the node of the level below that the last of them heads, and so on
  // down to the prefixes. A level's first item is the first of the level below, so none
  // below x at one level means none below it at all the others.
  const std::uint64_t* const top = levels == 0 ? prefixes : index + level_offset[levels - 1];
  std::size_t below = CountBelow(top, x);
  for (int j = static_cast<int>(levels) - 2; j >= -1 && below != 0; --j) {
    const std::uint64_t* const level = j >= 0 ? index + level_offset[j] : prefixes;
    const std::size_t node = (below - 1) * kFanout;
    __builtin_prefetch(level + node + 8);
    if (j < 0) {
      // The records of the node's entries, fetched beside its prefixes: a hit reads one
      // of them next.
      const unsigned char* const from = records + node * RecordSize();
      for (std::size_t at = 0; at < kFanout * RecordSize(); at += 64) __builtin_prefetch(from + at);
    }
    below = node + CountBelow(level + node, x);
  }
  const std::size_t first = below;
  // first: the first prefix at or above x.
  if (first >= count || prefixes[first] != x) return count;
  const std::size_t tail = TailLength();
  if (tail == 0) return first;
  const unsigned char* const key_tail = rest + PrefixLength();
  const int c = CompareBytes(Record(first), key_tail, tail);
  if (c >= 0) return c == 0 ? first : count;
  // Serials that share the prefix: a binary search by tail over the run of them.
  std::size_t end = first + 1;
  std::size_t step = 1;
  while (end < count && prefixes[end] == x) {
    end = std::min(count, end + step);
    step *= 2;
  }
  std::size_t low = first + 1;
  std::size_t high = end;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const bool before = prefixes[mid] == x && CompareBytes(Record(mid), key_tail, tail) < 0;
    if (before) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < count && prefixes[low] == x && CompareBytes(Record(low), key_tail, tail) == 0) {
    return low;
  }
  return count;
}

RawEntry TableView::At(std::size_t i) const {
  const unsigned char* r = Record(i) + TailLength();
  RawEntry entry;
  entry.found = true;
  if (seconds_width == 4) {
    std::uint32_t offset;
    std::memcpy(&offset, r, 4);
    // Wraps as the eight-byte form does, whatever the base (a table the index reader
    // accepts never wraps).
    entry.seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds_base) + offset);
  } else {
    std::uint64_t offset;
    std::memcpy(&offset, r, 8);
    entry.seconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds_base) + offset);
  }
  std::memcpy(&entry.reason, r + seconds_width, 4);
  entry.flags = r[seconds_width + 4];
  return entry;
}

void TableView::KeyAt(std::size_t i, unsigned char* key) const {
  if (common_length != 0) std::memcpy(key, common, common_length);
  const std::uint64_t p = prefixes[i];
  const std::size_t n = PrefixLength();
  for (std::size_t b = 0; b < n; ++b) {
    key[common_length + b] = static_cast<unsigned char>(p >> (8 * (7 - b)));
  }
  const std::size_t tail = TailLength();
  if (tail != 0) std::memcpy(key + common_length + n, Record(i), tail);
}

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

}  // namespace internal

// ---- CompactEntriesBase

X509CRLEntry CompactEntriesBase::Find(const std::string& serial) {
  // The query normalised (as PreAdjust does) and parsed in one pass, with no text made
  // unless an entry is found.
  unsigned char stack[kStackSerial];
  std::vector<unsigned char> heap;
  unsigned char* bytes = stack;
  if (serial.size() / 2 > kStackSerial) {
    heap.resize(serial.size() / 2);
    bytes = heap.data();
  }
  bool negative = false;
  // Most queries are in the normal form already: parsed as such, and only when that
  // fails normalised on the way.
  long n = ParseInto(serial, bytes, negative);
  if (n < 0) n = ParseQuery(serial, bytes, negative);
  if (n >= 0) {
    const RawEntry raw = FindRaw(bytes, static_cast<std::size_t>(n), negative);
    if (raw.found) {
      X509CRLEntry entry;
      entry.serialNumber = NormalSerialText(bytes, static_cast<std::size_t>(n), negative);
      local_days_.Set(raw.seconds, entry.revocationDate);
      entry.reasonCode = raw.reason;
      return entry;
    }
  }
  if (AsideCount() != 0) {
    if (const X509CRLEntry* aside = FindAside(PreAdjust(serial))) return *aside;
  }
  return X509CRLEntry();
}

RawEntry CompactEntriesBase::FindRaw(const unsigned char* bytes, std::size_t length,
                                     bool negative) const {
  RawEntry entry;
  const internal::TableView* table = TableFor(length, negative);
  if (table == nullptr) return entry;
  const std::size_t at = table->Locate(bytes);
  return at == table->count ? entry : table->At(at);
}

RawEntry CompactEntriesBase::FindNormal(std::string_view text) const {
  unsigned char stack[kStackSerial];
  std::vector<unsigned char> heap;
  unsigned char* bytes = stack;
  if (text.size() / 2 > kStackSerial) {
    heap.resize(text.size() / 2);
    bytes = heap.data();
  }
  bool negative = false;
  const long n = ParseInto(text, bytes, negative);
  if (n < 0) return RawEntry();
  return FindRaw(bytes, static_cast<std::size_t>(n), negative);
}

std::size_t CompactEntriesBase::Size() const {
  std::size_t n = AsideCount();
  for (const internal::TableView& table : tables_) n += table.count;
  return n;
}

void CompactEntriesBase::ForEach(
    const std::function<void(const SerialKey& key, const RawEntry& entry)>& visit) const {
  std::vector<unsigned char> bytes;
  for (const internal::TableView& table : tables_) {
    bytes.assign(table.length, 0);
    for (std::size_t i = 0; i < table.count; ++i) {
      table.KeyAt(i, bytes.data());
      visit(SerialKey{bytes.data(), table.length, table.negative}, table.At(i));
    }
  }
}

const X509CRLEntry* CompactEntriesBase::FindAside(const std::string&) const { return nullptr; }

void CompactEntriesBase::SetTables(std::vector<internal::TableView> views) {
  local_days_.Forget();
  if (views.empty()) {  // without allocating: Clear and the moves use this
    std::vector<internal::TableView>().swap(tables_);
    std::vector<std::uint16_t>().swap(by_length_);
    return;
  }
  std::sort(views.begin(), views.end(),
            [](const internal::TableView& a, const internal::TableView& b) {
              return a.negative != b.negative ? b.negative : a.length < b.length;
            });
  for (internal::TableView& view : views) {
    const internal::IndexLevels levels(view.count);
    view.levels = levels.count;
    std::copy(levels.offset, levels.offset + 16, view.level_offset);
  }
  tables_ = std::move(views);
  by_length_.assign(512, 0);
  for (std::size_t i = 0; i < tables_.size() && i + 1 < 0xFFFF; ++i) {
    const internal::TableView& t = tables_[i];
    if (t.length < 256) {
      by_length_[(t.negative ? 256 : 0) + t.length] = static_cast<std::uint16_t>(i + 1);
    }
  }
}

const internal::TableView* CompactEntriesBase::TableFor(std::size_t length, bool negative) const {
  if (length < 256 && tables_.size() < 0xFFFF) {
    if (by_length_.empty()) return nullptr;
    const std::uint16_t at = by_length_[(negative ? 256 : 0) + length];
    return at == 0 ? nullptr : &tables_[at - 1];
  }
  for (const internal::TableView& t : tables_) {
    if (t.length == length && t.negative == negative) return &t;
  }
  return nullptr;
}

// ---- CompactX509CRLEntries

// Entries of one sign and length as they were added, each field in an array of its own.
struct CompactX509CRLEntries::Staged {
  bool negative = false;
  std::uint32_t length = 0;
  // One record per entry, in the order of Add: the serial bytes, the seconds (8 bytes),
  // the reason (4) and the flags (1); all of an entry in one place, so that laying the
  // table out reads one place per entry.
  GrowingBytes records;
  // Kept up by Push, so that AddFinal needs no pass for them: the bits all prefixes
  // have (all) and some have (any), the earliest and latest time.
  std::uint64_t any = 0;
  std::uint64_t all = ~std::uint64_t{0};
  std::int64_t low = std::numeric_limits<std::int64_t>::max();
  std::int64_t high = std::numeric_limits<std::int64_t>::min();

  std::size_t RecordSize() const { return length + 13; }
  std::size_t Size() const { return records.size() / RecordSize(); }
  std::size_t Bytes() const { return records.capacity(); }
  const unsigned char* Key(std::size_t i) const { return records.data() + i * RecordSize(); }
  [[gnu::always_inline]] void Push(const unsigned char* bytes, std::int64_t when,
                                   std::int32_t reason, std::uint8_t bits) {
    unsigned char* const r = records.Append(RecordSize());
    if (length == 16) {  // the usual length, copied without a call
      std::memcpy(r, bytes, 16);
    } else {
      std::memcpy(r, bytes, length);
    }
    std::memcpy(r + length, &when, 8);
    std::memcpy(r + length + 8, &reason, 4);
    r[length + 12] = bits;
    const std::uint64_t p = Chunk(bytes, std::min<std::size_t>(length, 8));
    any |= p;
    all &= p;
    low = std::min(low, when);
    high = std::max(high, when);
  }
};

// One laid-out table: the arrays a TableView points into.
struct CompactX509CRLEntries::Table {
  bool negative = false;
  std::uint32_t length = 0;
  std::size_t count = 0;
  std::int64_t seconds_base = 0;
  unsigned seconds_width = 8;
  std::vector<unsigned char> common;
  std::vector<std::uint64_t, LineAllocator<std::uint64_t>> prefixes;
  std::vector<std::uint64_t, LineAllocator<std::uint64_t>> index;
  std::vector<unsigned char, LineAllocator<unsigned char>> records;

  internal::TableView View() const {
    internal::TableView v;
    v.negative = negative;
    v.length = length;
    v.count = count;
    v.common = common.data();
    v.common_length = static_cast<std::uint32_t>(common.size());
    v.prefixes = prefixes.data();
    v.index = index.data();
    v.records = records.data();
    v.seconds_base = seconds_base;
    v.seconds_width = seconds_width;
    return v;
  }
  std::size_t Bytes() const {
    return CapacityBytes(common) + CapacityBytes(prefixes) + CapacityBytes(index) +
           CapacityBytes(records);
  }
};

namespace {

struct KeyPos {
  std::uint64_t key;
  std::uint32_t pos;
};

// Sorts pairs that come in ascending order of position by key, keeping equal keys in
// that order: a stable counting pass on the highest bits in which the keys differ (twice
// as many places as the range has entries, so that few share a place), from a to tmp;
// the same again for any place that got more than a few; then one insertion pass over
// the whole range, which moves each entry only within its place. Each level takes five
// bits or more, so that at most thirteen are on the stack at once.
// Returns where the result lies: a or tmp (both of n).
KeyPos* SortPairs(KeyPos* a, KeyPos* tmp, std::size_t n) {
  constexpr std::size_t kFew = 16;
  const auto insertion = [](KeyPos* x, std::size_t count) {
    for (std::size_t i = 1; i < count; ++i) {
      const KeyPos held = x[i];
      std::size_t j = i;
      while (j > 0 && held.key < x[j - 1].key) {
        x[j] = x[j - 1];
        --j;
      }
      x[j] = held;
    }
  };
  if (n <= kFew) {
    insertion(a, n);
    return a;
  }
  std::uint64_t any = 0;
  std::uint64_t all = ~std::uint64_t{0};
  for (std::size_t i = 0; i < n; ++i) {
    any |= a[i].key;
    all &= a[i].key;
  }
  const std::uint64_t differ = any ^ all;
  if (differ == 0) return a;  // equal keys: already in the order of Add
  const unsigned high = 63 - static_cast<unsigned>(__builtin_clzll(differ));
  const unsigned log2 = 63 - static_cast<unsigned>(__builtin_clzll(n));
  const unsigned bits = std::min({11u, log2 + 1, high + 1});
  const unsigned shift = high + 1 - bits;
  const std::size_t places = std::size_t{1} << bits;
  const std::uint64_t mask = places - 1;
  // Where each place starts, then (after the pass) where it ends.
  std::uint32_t at[2049];
  std::memset(at, 0, sizeof(std::uint32_t) * (places + 1));
  for (std::size_t i = 0; i < n; ++i) ++at[((a[i].key >> shift) & mask) + 1];
  std::uint32_t most = 0;  // in one place
  for (std::size_t b = 1; b < places; ++b) {
    most = std::max(most, at[b]);
    at[b] += at[b - 1];
  }
  most = std::max(most, static_cast<std::uint32_t>(n - at[places - 1]));
  for (std::size_t i = 0; i < n; ++i) tmp[at[(a[i].key >> shift) & mask]++] = a[i];
  if (most > kFew) {
    std::size_t first = 0;
    for (std::size_t b = 0; b < places; first = at[b], ++b) {
      const std::size_t count = at[b] - first;
      if (count <= kFew) continue;
      const KeyPos* const sorted = SortPairs(tmp + first, a + first, count);
      if (sorted != tmp + first) std::memcpy(tmp + first, sorted, count * sizeof(KeyPos));
    }
  }
  insertion(tmp, n);
  return tmp;
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

}  // namespace

CompactX509CRLEntries::CompactX509CRLEntries(const CompactX509CRLEntries& other)
    : CompactEntriesBase(other),
      staged_(other.staged_),
      tables_(other.tables_),
      aside_(other.aside_),
      hours_(other.hours_) {
  std::vector<internal::TableView> views;
  for (const Table& t : tables_) views.push_back(t.View());
  SetTables(std::move(views));
}

CompactX509CRLEntries::CompactX509CRLEntries(CompactX509CRLEntries&& other) noexcept
    : staged_(std::move(other.staged_)),
      tables_(std::move(other.tables_)),
      aside_(std::move(other.aside_)),
      hours_(std::move(other.hours_)) {
  // The arrays moved with their memory, so other's views now point into this store's.
  SwapTables(other);
}

CompactX509CRLEntries& CompactX509CRLEntries::operator=(const CompactX509CRLEntries& other) {
  if (this != &other) {
    CompactX509CRLEntries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

CompactX509CRLEntries& CompactX509CRLEntries::operator=(CompactX509CRLEntries&& other) noexcept {
  if (this != &other) {
    staged_.swap(other.staged_);
    tables_.swap(other.tables_);
    aside_.swap(other.aside_);
    hours_.swap(other.hours_);
    SwapTables(other);
    other.Clear();
  }
  return *this;
}

CompactX509CRLEntries::CompactX509CRLEntries() = default;
CompactX509CRLEntries::~CompactX509CRLEntries() = default;

void CompactX509CRLEntries::Clear() {
  SetTables({});
  Release(staged_);
  Release(tables_);
  aside_.clear();
}

CompactX509CRLEntries::Staged& CompactX509CRLEntries::StagingFor(std::size_t length,
                                                                 bool negative) {
  // Most lists hold one or two lengths: the last one used is tried first.
  for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
    if (it->length == length && it->negative == negative) return *it;
  }
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("serial too long");
  }
  Staged staged;
  staged.negative = negative;
  staged.length = static_cast<std::uint32_t>(length);
  staged_.push_back(std::move(staged));
  return staged_.back();
}

void CompactX509CRLEntries::Reopen() {
  if (tables_.empty()) return;
  SetTables({});
  for (const Table& table : tables_) {
    Staged& staged = StagingFor(table.length, table.negative);
    const internal::TableView view = table.View();
    std::vector<unsigned char> bytes(table.length);
    for (std::size_t i = 0; i < view.count; ++i) {
      view.KeyAt(i, bytes.data());
      const RawEntry e = view.At(i);
      staged.Push(bytes.data(), e.seconds, e.reason, e.flags);
    }
  }
  Release(tables_);
  // The entries held aside are newer than none of those: they won over them last time.
  for (auto& [text, aside] : aside_) {
    std::vector<unsigned char> bytes;
    bool negative = false;
    aside.staged_before = 0;
    if (!ParseNormalSerial(text, bytes, negative)) continue;
    for (const Staged& s : staged_) {
      if (s.length == bytes.size() && s.negative == negative) aside.staged_before = s.Size();
    }
  }
}

void CompactX509CRLEntries::AddRaw(const unsigned char* bytes, std::size_t length, bool negative,
                                   std::int64_t seconds, std::int32_t reason, std::uint8_t flags) {
  if (length == 0) throw std::invalid_argument("a serial has at least one byte");
  if (!tables_.empty()) Reopen();
  // Most lists hold one length and sign: the staging used last is tried without a call.
  Staged* staged = last_staged_ < staged_.size() ? &staged_[last_staged_] : nullptr;
  if (staged == nullptr || staged->length != length || staged->negative != negative) {
    staged = &StagingFor(length, negative);
    last_staged_ = static_cast<std::size_t>(staged - staged_.data());
  }
  staged->Push(bytes, seconds, reason, flags);
}

void CompactX509CRLEntries::Reserve(std::size_t count, std::size_t serial_length) {
  if (serial_length == 0) return;
  Staged& staged = StagingFor(serial_length, false);
  staged.records.Reserve(count * staged.RecordSize());
}

namespace {

constexpr std::int64_t kNotLinear = std::numeric_limits<std::int64_t>::min();

bool RoundTrips(const Date& date, long long seconds) {
  Date back;
  back.SetDate(seconds);
  return back == date;
}

}  // namespace

bool CompactX509CRLEntries::LinearSpan(std::vector<HourSlot>& table, std::size_t& misses,
                                       std::int64_t key, const Date& date, int first_hour,
                                       int last_hour, std::int64_t span, std::int64_t& start) {
  // A small table first; four times larger (and empty) whenever half as many spans as it
  // has slots were worked out, up to 65536 slots.
  if (table.empty() || (misses > table.size() / 2 && table.size() < 65536)) {
    table.assign(table.empty() ? 1024 : table.size() * 4, HourSlot());
    misses = 0;
  }
  const unsigned bits = static_cast<unsigned>(__builtin_ctzll(table.size()));
  HourSlot& slot = table[static_cast<std::size_t>(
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

bool CompactX509CRLEntries::LocalSeconds(const Date& date, std::int64_t& seconds) {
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

void CompactX509CRLEntries::Add(const X509CRLEntry& entry) {
  unsigned char stack[kStackSerial];
  std::vector<unsigned char> heap;
  unsigned char* bytes = stack;
  const std::string& text = entry.serialNumber;
  if (text.size() / 2 > kStackSerial) {
    heap.resize(text.size() / 2);
    bytes = heap.data();
  }
  bool negative = false;
  const long n = ParseInto(text, bytes, negative);
  std::int64_t seconds = 0;
  if (n > 0 && LocalSeconds(entry.revocationDate, seconds)) {
    AddRaw(bytes, static_cast<std::size_t>(n), negative, seconds, entry.reasonCode, 0);
    return;
  }
  Reopen();
  std::size_t before = 0;
  if (n > 0) {
    for (const Staged& s : staged_) {
      if (s.length == static_cast<std::size_t>(n) && s.negative == negative) before = s.Size();
    }
  }
  Aside& aside = aside_[text];
  aside.entry = entry;
  aside.staged_before = before;
}

const X509CRLEntry* CompactX509CRLEntries::FindAside(const std::string& text) const {
  const auto it = aside_.find(text);
  return it == aside_.end() ? nullptr : &it->second.entry;
}

void CompactX509CRLEntries::AddFinal() {
  if (!HasPending()) return;  // laid out already (a Reserve since changes nothing)
  Reopen();                   // entries laid out before a Reserve join the staged ones
  Rebuild();
}

void CompactX509CRLEntries::SettleAside(Staged& staged) {
  struct Held {
    std::vector<unsigned char> key;
    std::size_t staged_before;
    std::map<std::string, Aside>::iterator at;
    std::size_t last;  // position of the last staged entry under key, or kNone
  };
  std::vector<Held> held;
  for (auto it = aside_.begin(); it != aside_.end(); ++it) {
    std::vector<unsigned char> bytes;
    bool negative = false;
    if (!ParseNormalSerial(it->first, bytes, negative) || bytes.size() != staged.length ||
        negative != staged.negative) {
      continue;
    }
    held.push_back({std::move(bytes), it->second.staged_before, it, kNone});
  }
  if (held.empty()) return;
  const std::size_t length = staged.length;
  std::sort(held.begin(), held.end(), [length](const Held& x, const Held& y) {
    return std::memcmp(x.key.data(), y.key.data(), length) < 0;
  });
  const auto find = [&](const unsigned char* key) -> Held* {
    const auto at = std::lower_bound(held.begin(), held.end(), key,
                                     [length](const Held& h, const unsigned char* k) {
                                       return std::memcmp(h.key.data(), k, length) < 0;
                                     });
    return at != held.end() && std::memcmp(at->key.data(), key, length) == 0 ? &*at : nullptr;
  };
  const std::size_t n = staged.Size();
  for (std::size_t i = 0; i < n; ++i) {
    if (Held* h = find(staged.Key(i))) h->last = i;
  }
  bool drop = false;
  for (Held& h : held) {
    if (h.last == kNone) continue;
    if (h.last >= h.staged_before) {  // the staged entry is newer
      aside_.erase(h.at);
      h.last = kNone;
    } else {
      drop = true;
    }
  }
  if (!drop) return;
  // The staged entries under serials whose entry aside is newer go; the prefix bits are
  // worked out again for those that stay.
  const std::size_t size = staged.RecordSize();
  unsigned char* const records = staged.records.data();
  std::size_t out = 0;
  staged.any = 0;
  staged.all = ~std::uint64_t{0};
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* const key = records + i * size;
    const Held* const h = find(key);
    if (h != nullptr && h->last != kNone) continue;
    if (out != i) std::memmove(records + out * size, key, size);
    const std::uint64_t p = Chunk(key, std::min<std::size_t>(length, 8));
    staged.any |= p;
    staged.all &= p;
    ++out;
  }
  staged.records.Truncate(out * size);
}

CompactX509CRLEntries::Table CompactX509CRLEntries::LayOut(Staged& staged) {
  const std::size_t n = staged.Size();
  const std::size_t length = staged.length;
  const std::size_t size = staged.RecordSize();
  const unsigned char* const records = staged.records.data();
  const auto key_of = [records, size](std::size_t i) { return records + i * size; };

  Table table;
  table.negative = staged.negative;
  table.length = staged.length;
  // All the staged entries' times: those that equal serials or the entries aside dropped
  // count too.
  if (static_cast<std::uint64_t>(staged.high) - static_cast<std::uint64_t>(staged.low) <=
      std::numeric_limits<std::uint32_t>::max()) {
    table.seconds_width = 4;
    table.seconds_base = staged.low;
  }
  // The bytes all serials here start with: up to the first byte in which the prefix bits
  // differ, or, when the first eight bytes are all the same, as far as every serial
  // agrees with the first. None for a single serial.
  std::size_t common = 0;
  const std::uint64_t first_differ = staged.any ^ staged.all;
  if (first_differ != 0) {
    common = static_cast<std::size_t>(__builtin_clzll(first_differ)) / 8;
  } else {
    common = length;
    for (std::size_t i = 1; i < n && common > 8; ++i) {
      std::size_t c = 8;
      while (c < common && key_of(i)[c] == key_of(0)[c]) ++c;
      common = c;
    }
  }
  if (common == length) common = 0;
  table.common.assign(key_of(0), key_of(0) + common);

  internal::TableView shape = table.View();
  shape.common_length = static_cast<std::uint32_t>(common);
  const std::size_t prefix = shape.PrefixLength();
  const std::size_t tail = shape.TailLength();
  const std::size_t record = shape.RecordSize();
  const bool narrow = table.seconds_width == 4;
  const auto prefix_of = [common, prefix](const unsigned char* key) {
    return Chunk(key + common, prefix);
  };
  // The entry of staged record key, whose prefix is p, into place at of the table.
  const auto put = [&](std::size_t at, const unsigned char* key, std::uint64_t p) {
    table.prefixes[at] = p;
    unsigned char* r = &table.records[at * record];
    if (tail != 0) CopyShort(r, key + common + prefix, tail);
    r += tail;
    const unsigned char* const payload = key + length;
    std::int64_t when;
    std::memcpy(&when, payload, 8);
    const std::uint64_t offset =
        static_cast<std::uint64_t>(when) - static_cast<std::uint64_t>(table.seconds_base);
    if (narrow) {
      const auto offset32 = static_cast<std::uint32_t>(offset);
      std::memcpy(r, &offset32, 4);
    } else {
      std::memcpy(r, &offset, 8);
    }
    r += table.seconds_width;
    std::memcpy(r, payload + 8, 5);  // reason and flags
  };

  bool in_order = true;
  bool repeats = false;
  for (std::size_t i = 1; i < n && in_order; ++i) {
    const int c = std::memcmp(key_of(i - 1), key_of(i), length);
    in_order = c <= 0;
    repeats = repeats || c == 0;
  }
  std::size_t m = 0;
  if (in_order) {
    // One pass, of equal serials only the last added.
    const auto kept = [&](std::size_t i) {
      return !repeats || i + 1 == n || std::memcmp(key_of(i), key_of(i + 1), length) != 0;
    };
    std::size_t distinct = n;
    if (repeats) {
      distinct = 0;
      for (std::size_t i = 0; i < n; ++i) distinct += kept(i) ? 1 : 0;
    }
    table.prefixes.resize(internal::PaddedCount(distinct));
    table.records.resize(distinct * record);
    for (std::size_t i = 0; i < n; ++i) {
      if (kept(i)) put(m++, key_of(i), prefix_of(key_of(i)));
    }
  } else {
    // One radix pass on the highest bits in which the prefixes differ, from the staged
    // records (read in order) straight to their buckets in the table's arrays; then each
    // bucket, small enough to stay in cache, sorted in place, of equal serials only the
    // last added kept and the bucket moved down over the places those left.
    std::uint64_t differ = first_differ;
    if (common != 0) {
      std::uint64_t any = 0;
      std::uint64_t all = ~std::uint64_t{0};
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t p = prefix_of(key_of(i));
        any |= p;
        all &= p;
      }
      differ = any ^ all;
    }
    // Buckets of some hundreds of entries, and at most 1024 of them, so that the places
    // being written stay in cache: up to ten bits, none for a thousand entries.
    unsigned bits = 0;
    unsigned shift = 0;
    if (differ != 0) {
      const unsigned high = 63 - static_cast<unsigned>(__builtin_clzll(differ));
      const unsigned log2 = 63 - static_cast<unsigned>(__builtin_clzll(n));
      bits = std::min({10u, log2 > 9 ? log2 - 9 : 0u, high + 1});
      shift = bits == 0 ? 0 : high + 1 - bits;
    }
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    const auto digit = [shift, mask](std::uint64_t p) {
      return static_cast<std::size_t>((p >> shift) & mask);
    };
    std::vector<std::uint32_t> start(mask + 2, 0);
    for (std::size_t i = 0; i < n; ++i) ++start[digit(prefix_of(key_of(i))) + 1];
    for (std::size_t b = 1; b <= mask + 1; ++b) start[b] += start[b - 1];
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    table.prefixes.resize(internal::PaddedCount(n));
    table.records.resize(n * record);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t p = prefix_of(key_of(i));
      put(next[digit(p)]++, key_of(i), p);
    }
    staged.records = GrowingBytes();  // the tables hold everything now
    std::size_t largest = 0;
    for (std::size_t b = 0; b <= mask; ++b)
      largest = std::max<std::size_t>(largest, start[b + 1] - start[b]);
    std::vector<KeyPos> pair_space(2 * largest);
    std::vector<unsigned char> scratch(largest * record);
    const auto tail_of = [&](std::uint32_t pos) { return scratch.data() + pos * record; };
    const auto same = [&](const KeyPos& x, const KeyPos& y) {
      return x.key == y.key &&
             (tail == 0 || std::memcmp(tail_of(x.pos), tail_of(y.pos), tail) == 0);
    };
    for (std::size_t b = 0; b <= mask; ++b) {
      const std::size_t first = start[b];
      const std::size_t k = start[b + 1] - first;
      // Positions within the bucket are in the order of Add.
      KeyPos* pairs = pair_space.data();
      for (std::size_t i = 0; i < k; ++i) {
        pairs[i] = {table.prefixes[first + i], static_cast<std::uint32_t>(i)};
      }
      pairs = SortPairs(pairs, pairs + largest, k);
      if (k != 0) std::memcpy(scratch.data(), &table.records[first * record], k * record);
      if (tail != 0) {
        // Serials that share the prefix: by tail, equal ones still in the order of Add.
        std::size_t run = 0;
        for (std::size_t i = 1; i <= k; ++i) {
          if (i < k && pairs[i].key == pairs[run].key) continue;
          if (i - run > 1) {
            std::sort(pairs + run, pairs + i, [&](const KeyPos& x, const KeyPos& y) {
              const int c = std::memcmp(tail_of(x.pos), tail_of(y.pos), tail);
              return c != 0 ? c < 0 : x.pos < y.pos;
            });
          }
          run = i;
        }
      }
      for (std::size_t i = 0; i < k; ++i) {
        if (i + 1 < k && same(pairs[i], pairs[i + 1])) continue;
        table.prefixes[m] = pairs[i].key;
        CopyShort(&table.records[m * record], tail_of(pairs[i].pos), record);
        ++m;
      }
    }
    table.prefixes.resize(internal::PaddedCount(m));
    table.records.resize(m * record);
  }
  table.count = m;
  std::fill(table.prefixes.begin() + static_cast<long>(m), table.prefixes.end(), ~std::uint64_t{0});

  // Each level of the index from the one below it.
  const internal::IndexLevels levels(m);
  table.index.resize(levels.total, ~std::uint64_t{0});
  const std::uint64_t* below = table.prefixes.data();
  std::size_t below_size = table.prefixes.size();
  for (unsigned j = 0; j < levels.count; ++j) {
    std::uint64_t* level = table.index.data() + levels.offset[j];
    for (std::size_t i = 0; i * internal::kFanout < below_size; ++i) {
      level[i] = below[i * internal::kFanout];
    }
    below = level;
    below_size = levels.size[j];
  }
  return table;
}

void CompactX509CRLEntries::Rebuild() {
  std::vector<Table> tables;
  for (Staged& staged : staged_) {
    if (staged.Size() == 0) continue;
    if (staged.Size() >= std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("too many entries");
    }
    SettleAside(staged);
    if (staged.Size() != 0) tables.push_back(LayOut(staged));
    staged.records = GrowingBytes();
  }
  Release(staged_);
  Release(hours_);
  Release(days_);
  last_day_ = HourSlot();
  hour_misses_ = 0;
  day_misses_ = 0;
  tables_ = std::move(tables);
  std::vector<internal::TableView> views;
  views.reserve(tables_.size());
  for (const Table& t : tables_) views.push_back(t.View());
  SetTables(std::move(views));
}

bool CompactX509CRLEntries::HasPending() const {
  for (const Staged& s : staged_) {
    if (s.Size() != 0) return true;
  }
  return false;
}

std::size_t CompactX509CRLEntries::MemoryBytes() const {
  std::size_t bytes = CapacityBytes(staged_) + CapacityBytes(tables_) + CapacityBytes(hours_);
  for (const Staged& s : staged_) bytes += s.Bytes();
  for (const Table& t : tables_) bytes += t.Bytes();
  for (const auto& [text, aside] : aside_) {
    bytes += sizeof(aside) + text.capacity() + aside.entry.serialNumber.capacity() + 64;
  }
  return bytes;
}

}  // namespace crlindex
}  // namespace ostrel
