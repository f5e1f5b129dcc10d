// CompactX509CRLEntries and the lookups it shares with the mapped index sections.

#include "crlindex/compact_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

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

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Queries of up to this many bytes are parsed on the stack.
constexpr std::size_t kStackSerial = 64;

// Parses the normal form into out (room for text.size() / 2 bytes); the byte count, or
// -1 for another form.
long ParseInto(std::string_view text, unsigned char* out, bool& negative) {
  negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() % 2 != 0) return -1;
  const std::size_t n = text.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return -1;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return static_cast<long>(n);
}

// Calls f(slot) for every slot of an Eytzinger array of count entries, in the order of
// the sorted sequence it holds (in-order over the implicit tree).
template <typename F>
void InOrderSlots(std::size_t count, F f) {
  if (count == 0) return;
  std::size_t k = 1;
  while (2 * k <= count) k *= 2;
  while (k != 0) {
    f(k);
    if (2 * k + 1 <= count) {
      k = 2 * k + 1;
      while (2 * k <= count) k *= 2;
    } else {
      while ((k & 1) != 0) k >>= 1;
      k >>= 1;
    }
  }
}

// Memory aligned to cache lines, for the prefixes (a lookup prefetches the sixteen
// descendants four levels down, which then fill two whole lines).
template <typename T>
struct LineAllocator {
  using value_type = T;
  LineAllocator() = default;
  template <typename U>
  explicit LineAllocator(const LineAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64)));
  }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(64)); }
  bool operator==(const LineAllocator&) const { return true; }
  bool operator!=(const LineAllocator&) const { return false; }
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

std::size_t TableView::Locate(const unsigned char* key) const {
  const std::uint64_t x = Chunk(key, std::min<std::size_t>(length, 8));
  const std::size_t tail = TailLength();
  const unsigned char* const key_tail = key + 8;
  const std::size_t n = count;
  std::size_t k = 1;
  // Lower bound: down the implicit tree, right wherever the slot's key is below the query.
  while (k <= n) {
    __builtin_prefetch(prefixes + 16 * k);
    __builtin_prefetch(prefixes + 16 * k + 8);
    const std::uint64_t p = prefixes[k];
    bool below = p < x;
    if (p == x && tail != 0) below = std::memcmp(tails + k * tail, key_tail, tail) < 0;
    k = 2 * k + (below ? 1 : 0);
  }
  // The last left turn is the lower bound; none (0) when every key is below the query.
  k >>= __builtin_ffsll(static_cast<long long>(~k));
  if (k == 0 || prefixes[k] != x) return 0;
  if (tail != 0 && std::memcmp(tails + k * tail, key_tail, tail) != 0) return 0;
  return k;
}

std::int64_t TableView::SecondsAt(std::size_t slot) const {
  if (seconds_width == 4) {
    std::uint32_t offset;
    std::memcpy(&offset, seconds + 4 * slot, 4);
    return seconds_base + static_cast<std::int64_t>(offset);
  }
  std::uint64_t offset;
  std::memcpy(&offset, seconds + 8 * slot, 8);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds_base) + offset);
}

}  // namespace internal

// ---- CompactEntriesBase

X509CRLEntry CompactEntriesBase::Find(const std::string& serial) {
  const std::string key = PreAdjust(serial);
  unsigned char stack[kStackSerial];
  std::vector<unsigned char> heap;
  unsigned char* bytes = stack;
  if (key.size() / 2 > kStackSerial) {
    heap.resize(key.size() / 2);
    bytes = heap.data();
  }
  bool negative = false;
  const long n = ParseInto(key, bytes, negative);
  if (n >= 0) {
    const RawEntry raw = FindRaw(bytes, static_cast<std::size_t>(n), negative);
    if (raw.found) {
      X509CRLEntry entry;
      entry.serialNumber = key;
      entry.revocationDate.SetDate(static_cast<long long>(raw.seconds));
      entry.reasonCode = raw.reason;
      return entry;
    }
  }
  if (AsideCount() != 0) {
    if (const X509CRLEntry* aside = FindAside(key)) return *aside;
  }
  return X509CRLEntry();
}

RawEntry CompactEntriesBase::FindRaw(const unsigned char* bytes, std::size_t length,
                                     bool negative) const {
  RawEntry entry;
  const internal::TableView* table = TableFor(length, negative);
  if (table == nullptr) return entry;
  const std::size_t slot = table->Locate(bytes);
  if (slot == 0) return entry;
  entry.found = true;
  entry.seconds = table->SecondsAt(slot);
  entry.reason = table->reasons[slot];
  entry.flags = table->flags[slot];
  return entry;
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
    const std::size_t tail = table.TailLength();
    InOrderSlots(table.count, [&](std::size_t k) {
      std::uint64_t p = table.prefixes[k];
      for (std::size_t i = std::min<std::size_t>(table.length, 8); i-- > 0;) {
        bytes[i] = static_cast<unsigned char>(p >> (8 * (7 - i)));
      }
      if (tail != 0) std::memcpy(bytes.data() + 8, table.tails + k * tail, tail);
      RawEntry entry;
      entry.found = true;
      entry.seconds = table.SecondsAt(k);
      entry.reason = table.reasons[k];
      entry.flags = table.flags[k];
      visit(SerialKey{bytes.data(), table.length, table.negative}, entry);
    });
  }
}

const X509CRLEntry* CompactEntriesBase::FindAside(const std::string&) const { return nullptr; }

void CompactEntriesBase::SetTables(std::vector<internal::TableView> views) {
  if (views.empty()) {  // without allocating: Clear and the moves use this
    std::vector<internal::TableView>().swap(tables_);
    std::vector<std::uint16_t>().swap(by_length_);
    return;
  }
  std::sort(views.begin(), views.end(), [](const internal::TableView& a, const internal::TableView& b) {
    return a.negative != b.negative ? b.negative : a.length < b.length;
  });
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
  std::vector<std::uint64_t> prefixes;
  std::vector<unsigned char> tails;
  std::vector<std::int64_t> seconds;
  std::vector<std::int32_t> reasons;
  std::vector<std::uint8_t> flags;

  std::size_t TailLength() const { return length > 8 ? length - 8 : 0; }
  std::size_t Size() const { return prefixes.size(); }
  std::size_t Bytes() const {
    return CapacityBytes(prefixes) + CapacityBytes(tails) + CapacityBytes(seconds) +
           CapacityBytes(reasons) + CapacityBytes(flags);
  }
  void Push(const unsigned char* bytes, std::int64_t when, std::int32_t reason,
            std::uint8_t bits) {
    prefixes.push_back(Chunk(bytes, std::min<std::size_t>(length, 8)));
    const std::size_t tail = TailLength();
    if (tail != 0) tails.insert(tails.end(), bytes + 8, bytes + 8 + tail);
    seconds.push_back(when);
    reasons.push_back(reason);
    flags.push_back(bits);
  }
  // Key of staged entry i below key of entry j.
  int Compare(std::size_t i, std::size_t j) const {
    if (prefixes[i] != prefixes[j]) return prefixes[i] < prefixes[j] ? -1 : 1;
    const std::size_t tail = TailLength();
    return tail == 0 ? 0 : std::memcmp(&tails[i * tail], &tails[j * tail], tail);
  }
  int CompareKey(std::size_t i, const unsigned char* key) const {
    const std::uint64_t x = Chunk(key, std::min<std::size_t>(length, 8));
    if (prefixes[i] != x) return prefixes[i] < x ? -1 : 1;
    const std::size_t tail = TailLength();
    return tail == 0 ? 0 : std::memcmp(&tails[i * tail], key + 8, tail);
  }
};

// One laid-out table: the arrays a TableView points into.
struct CompactX509CRLEntries::Table {
  bool negative = false;
  std::uint32_t length = 0;
  std::size_t count = 0;
  std::int64_t seconds_base = 0;
  unsigned seconds_width = 8;
  std::vector<std::uint64_t, LineAllocator<std::uint64_t>> prefixes;
  std::vector<unsigned char> tails;
  std::vector<unsigned char> seconds;
  std::vector<std::int32_t> reasons;
  std::vector<std::uint8_t> flags;

  internal::TableView View() const {
    internal::TableView v;
    v.negative = negative;
    v.length = length;
    v.count = count;
    v.prefixes = prefixes.data();
    v.tails = tails.data();
    v.seconds_base = seconds_base;
    v.seconds_width = seconds_width;
    v.seconds = seconds.data();
    v.reasons = reasons.data();
    v.flags = flags.data();
    return v;
  }
  std::size_t Bytes() const {
    return CapacityBytes(prefixes) + CapacityBytes(tails) + CapacityBytes(seconds) +
           CapacityBytes(reasons) + CapacityBytes(flags);
  }
};

namespace {

struct KeyPos {
  std::uint64_t key;
  std::uint32_t pos;
};

// Stable sort of (key, position) pairs by the staged keys, eight bytes (one chunk) at a
// time: radix passes on the bits in which a range's chunks differ, insertion sort for
// short ranges, and the next chunk for runs whose chunks are all equal. Stable, so equal
// serials stay in the order they were added.
template <typename StagedT>
class PairSorter {
 public:
  PairSorter(const StagedT& staged, KeyPos* pairs, KeyPos* scratch)
      : staged_(staged), pairs_(pairs), scratch_(scratch),
        chunks_(1 + (staged.TailLength() + 7) / 8) {}

  void Sort(std::size_t first, std::size_t n, std::size_t chunk) {
    if (n < 2) return;
    KeyPos* const a = pairs_ + first;
    if (n <= 24) {
      for (std::size_t i = 1; i < n; ++i) {
        const KeyPos held = a[i];
        std::size_t j = i;
        while (j > 0 && a[j - 1].key > held.key) {
          a[j] = a[j - 1];
          --j;
        }
        a[j] = held;
      }
      if (chunk + 1 < chunks_) {
        std::size_t run = 0;
        for (std::size_t i = 1; i <= n; ++i) {
          if (i == n || a[i].key != a[run].key) {
            if (i - run > 1) Next(first + run, i - run, chunk);
            run = i;
          }
        }
      }
      return;
    }
    std::uint64_t any = 0;
    std::uint64_t all = ~std::uint64_t{0};
    for (std::size_t i = 0; i < n; ++i) {
      any |= a[i].key;
      all &= a[i].key;
    }
    const std::uint64_t differ = any ^ all;
    if (differ == 0) {
      if (chunk + 1 < chunks_) Next(first, n, chunk);
      return;
    }
    const unsigned high = 63 - static_cast<unsigned>(__builtin_clzll(differ));
    unsigned bits = n > 65536 ? 11 : n > 2048 ? 10 : n > 256 ? 8 : 5;
    bits = std::min(bits, high + 1);
    const unsigned shift = high + 1 - bits;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::uint32_t start[2049] = {};
    for (std::size_t i = 0; i < n; ++i) ++start[((a[i].key >> shift) & mask) + 1];
    for (std::size_t b = 1; b <= mask + 1; ++b) start[b] += start[b - 1];
    std::uint32_t at[2048];
    std::memcpy(at, start, sizeof(std::uint32_t) * (mask + 1));
    KeyPos* const out = scratch_ + first;
    for (std::size_t i = 0; i < n; ++i) out[at[(a[i].key >> shift) & mask]++] = a[i];
    std::memcpy(a, out, n * sizeof(KeyPos));
    for (std::size_t b = 0; b <= mask; ++b) {
      Sort(first + start[b], start[b + 1] - start[b], chunk);
    }
  }

 private:
  // The range's chunks are equal: sort it by the next one.
  void Next(std::size_t first, std::size_t n, std::size_t chunk) {
    const std::size_t tail = staged_.TailLength();
    const std::size_t offset = chunk * 8;  // into the tail
    const std::size_t bytes = std::min<std::size_t>(8, tail - offset);
    for (std::size_t i = first; i < first + n; ++i) {
      pairs_[i].key = Chunk(&staged_.tails[pairs_[i].pos * tail + offset], bytes);
    }
    Sort(first, n, chunk + 1);
  }

  const StagedT& staged_;
  KeyPos* pairs_;
  KeyPos* scratch_;
  std::size_t chunks_;
};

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
    const std::size_t tail = view.TailLength();
    std::vector<unsigned char> bytes(table.length);
    InOrderSlots(view.count, [&](std::size_t k) {
      const std::uint64_t p = view.prefixes[k];
      for (std::size_t i = 0; i < std::min<std::size_t>(table.length, 8); ++i) {
        bytes[i] = static_cast<unsigned char>(p >> (8 * (7 - i)));
      }
      if (tail != 0) std::memcpy(bytes.data() + 8, view.tails + k * tail, tail);
      staged.Push(bytes.data(), view.SecondsAt(k), view.reasons[k], view.flags[k]);
    });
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
                                   std::int64_t seconds, std::int32_t reason,
                                   std::uint8_t flags) {
  if (length == 0) throw std::invalid_argument("a serial has at least one byte");
  Reopen();
  StagingFor(length, negative).Push(bytes, seconds, reason, flags);
}

void CompactX509CRLEntries::Reserve(std::size_t count, std::size_t serial_length) {
  if (serial_length == 0) return;
  Staged& staged = StagingFor(serial_length, false);
  staged.prefixes.reserve(count);
  staged.tails.reserve(count * staged.TailLength());
  staged.seconds.reserve(count);
  staged.reasons.reserve(count);
  staged.flags.reserve(count);
}

bool CompactX509CRLEntries::LocalSeconds(const Date& date, std::int64_t& seconds) {
  const auto round_trips = [](const Date& d, long long s) {
    Date back;
    back.SetDate(s);
    return back == d;
  };
  const bool regular = date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 &&
                       date.hour >= 0 && date.hour <= 23 && date.minute >= 0 &&
                       date.minute <= 59 && date.second >= 0 && date.second <= 59;
  if (regular) {
    // An hour whose first and last second both round-trip, 3599 seconds apart, holds no
    // change of offset: its other seconds follow from its start.
    const std::int64_t key =
        ((static_cast<std::int64_t>(date.year) * 13 + date.month) * 32 + date.day) * 24 +
        date.hour;
    if (hours_.empty()) hours_.resize(4096);
    HourSlot& slot =
        hours_[static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> 52)];
    if (slot.key != key) {
      Date first(date.year, date.month, date.day, date.hour, 0, 0);
      Date last(date.year, date.month, date.day, date.hour, 59, 59);
      const long long start = first.GetDate();
      const long long end = last.GetDate();
      if (end - start == 3599 && round_trips(first, start) && round_trips(last, end)) {
        slot.key = key;
        slot.start = start;
      }
    }
    if (slot.key == key) {
      seconds = slot.start + date.minute * 60 + date.second;
      return true;
    }
  }
  Date copy = date;
  const long long s = copy.GetDate();
  if (!round_trips(date, s)) return false;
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
  if (!tables_.empty() && staged_.empty()) return;  // laid out already
  Rebuild();
}

void CompactX509CRLEntries::Rebuild() {
  std::vector<Table> tables;
  for (Staged& staged : staged_) {
    const std::size_t n = staged.Size();
    if (n == 0) continue;
    if (n >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many entries");
    // The positions in ascending order of key, equal keys in the order of Add.
    std::vector<std::uint32_t> order;
    bool in_order = true;
    for (std::size_t i = 1; i < n && in_order; ++i) in_order = staged.Compare(i - 1, i) <= 0;
    if (in_order) {
      order.resize(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    } else {
      std::vector<KeyPos> pairs(n);
      for (std::size_t i = 0; i < n; ++i) pairs[i] = {staged.prefixes[i], static_cast<std::uint32_t>(i)};
      {
        std::vector<KeyPos> scratch(n);
        PairSorter<Staged>(staged, pairs.data(), scratch.data()).Sort(0, n, 0);
      }
      order.resize(n);
      for (std::size_t i = 0; i < n; ++i) order[i] = pairs[i].pos;
    }
    // Of equal keys, the last added.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n && staged.Compare(order[i], order[i + 1]) == 0) continue;
      order[kept++] = order[i];
    }
    order.resize(kept);
    // An entry held aside under one of these serials: the newer of the two stays.
    for (auto it = aside_.begin(); it != aside_.end();) {
      std::vector<unsigned char> bytes;
      bool negative = false;
      if (!ParseNormalSerial(it->first, bytes, negative) || bytes.size() != staged.length ||
          negative != staged.negative) {
        ++it;
        continue;
      }
      const auto at = std::lower_bound(order.begin(), order.end(), bytes, [&](std::uint32_t pos, const std::vector<unsigned char>& key) {
        return staged.CompareKey(pos, key.data()) < 0;
      });
      if (at == order.end() || staged.CompareKey(*at, bytes.data()) != 0) {
        ++it;
      } else if (*at >= it->second.staged_before) {
        it = aside_.erase(it);
      } else {
        order.erase(at);
        ++it;
      }
    }
    const std::size_t m = order.size();
    Table table;
    table.negative = staged.negative;
    table.length = staged.length;
    table.count = m;
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (const std::int64_t s : staged.seconds) {
      low = std::min(low, s);
      high = std::max(high, s);
    }
    if (m != 0 && static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) <=
                      std::numeric_limits<std::uint32_t>::max()) {
      table.seconds_width = 4;
      table.seconds_base = low;
    }
    const std::size_t tail = staged.TailLength();
    table.prefixes.resize(m + 1);
    table.tails.resize((m + 1) * tail);
    table.seconds.resize((m + 1) * table.seconds_width);
    table.reasons.resize(m + 1);
    table.flags.resize(m + 1);
    std::size_t i = 0;
    const bool narrow = table.seconds_width == 4;
    InOrderSlots(m, [&](std::size_t k) {
      const std::size_t from = order[i++];
      table.prefixes[k] = staged.prefixes[from];
      if (tail != 0) std::memcpy(&table.tails[k * tail], &staged.tails[from * tail], tail);
      const std::uint64_t offset = static_cast<std::uint64_t>(staged.seconds[from]) -
                                   static_cast<std::uint64_t>(table.seconds_base);
      if (narrow) {
        const auto offset32 = static_cast<std::uint32_t>(offset);
        std::memcpy(&table.seconds[k * 4], &offset32, 4);
      } else {
        std::memcpy(&table.seconds[k * 8], &offset, 8);
      }
      table.reasons[k] = staged.reasons[from];
      table.flags[k] = staged.flags[from];
    });
    Release(staged.prefixes);
    Release(staged.tails);
    Release(staged.seconds);
    Release(staged.reasons);
    Release(staged.flags);
    if (m != 0) tables.push_back(std::move(table));
  }
  Release(staged_);
  Release(hours_);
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
