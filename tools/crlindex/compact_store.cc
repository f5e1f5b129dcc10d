// CompactX509CRLEntries and the lookups it shares with the mapped index sections.

#include "crlindex/compact_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "crlindex/page_allocator.h"
#include "crlindex/store_layout.h"

namespace ostrel {
namespace crlindex {

using OstrelSDK::Common::X509CRLEntry;

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

}  // namespace

// ---- CompactEntriesBase

X509CRLEntry CompactEntriesBase::Find(const std::string& serial) {
  // The query normalised (as PreAdjust does) and parsed in one pass, with no text made
  // unless an entry is found.
  internal::SerialRoom room(serial.size());
  unsigned char* const bytes = room.data();
  bool negative = false;
  // Most queries are in the normal form already: parsed as such, and only when that
  // fails normalised on the way.
  long n = internal::ParseInto(serial, bytes, negative);
  if (n < 0) n = internal::ParseQuery(serial, bytes, negative);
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
  internal::SerialRoom room(text.size());
  unsigned char* const bytes = room.data();
  bool negative = false;
  const long n = internal::ParseInto(text, bytes, negative);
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

CompactX509CRLEntries::CompactX509CRLEntries(const CompactX509CRLEntries& other)
    : CompactEntriesBase(other),
      staged_(other.staged_),
      tables_(other.tables_),
      aside_(other.aside_),
      local_seconds_(other.local_seconds_) {
  std::vector<internal::TableView> views;
  for (const internal::TableArrays& t : tables_) views.push_back(t.View());
  SetTables(std::move(views));
}

CompactX509CRLEntries::CompactX509CRLEntries(CompactX509CRLEntries&& other) noexcept
    : staged_(std::move(other.staged_)),
      tables_(std::move(other.tables_)),
      aside_(std::move(other.aside_)),
      local_seconds_(std::move(other.local_seconds_)) {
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
    std::swap(local_seconds_, other.local_seconds_);
    SwapTables(other);
    other.Clear();
  }
  return *this;
}

CompactX509CRLEntries::CompactX509CRLEntries() = default;
CompactX509CRLEntries::~CompactX509CRLEntries() = default;

void CompactX509CRLEntries::Clear() {
  SetTables({});
  internal::Release(staged_);
  internal::Release(tables_);
  aside_.clear();
}

internal::StagedEntries& CompactX509CRLEntries::StagingFor(std::size_t length, bool negative) {
  // Most lists hold one or two lengths: the last one used is tried first.
  for (auto it = staged_.rbegin(); it != staged_.rend(); ++it) {
    if (it->length == length && it->negative == negative) return *it;
  }
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("serial too long");
  }
  internal::StagedEntries staged;
  staged.negative = negative;
  staged.length = static_cast<std::uint32_t>(length);
  staged_.push_back(std::move(staged));
  return staged_.back();
}

void CompactX509CRLEntries::Reopen() {
  if (tables_.empty()) return;
  SetTables({});
  for (const internal::TableArrays& table : tables_) {
    internal::StagedEntries& staged = StagingFor(table.length, table.negative);
    const internal::TableView view = table.View();
    std::vector<unsigned char> bytes(table.length);
    for (std::size_t i = 0; i < view.count; ++i) {
      view.KeyAt(i, bytes.data());
      const RawEntry e = view.At(i);
      staged.Push(bytes.data(), e.seconds, e.reason, e.flags);
    }
  }
  internal::Release(tables_);
  // The entries held aside are newer than none of those: they won over them last time.
  for (auto& [text, aside] : aside_) {
    std::vector<unsigned char> bytes;
    bool negative = false;
    aside.staged_before = 0;
    if (!ParseNormalSerial(text, bytes, negative)) continue;
    for (const internal::StagedEntries& s : staged_) {
      if (s.length == bytes.size() && s.negative == negative) aside.staged_before = s.Size();
    }
  }
}

void CompactX509CRLEntries::AddRaw(const unsigned char* bytes, std::size_t length, bool negative,
                                   std::int64_t seconds, std::int32_t reason, std::uint8_t flags) {
  if (length == 0) throw std::invalid_argument("a serial has at least one byte");
  if (!tables_.empty()) Reopen();
  // Most lists hold one length and sign: the staging used last is tried without a call.
  internal::StagedEntries* staged =
      last_staged_ < staged_.size() ? &staged_[last_staged_] : nullptr;
  if (staged == nullptr || staged->length != length || staged->negative != negative) {
    staged = &StagingFor(length, negative);
    last_staged_ = static_cast<std::size_t>(staged - staged_.data());
  }
  staged->Push(bytes, seconds, reason, flags);
}

void CompactX509CRLEntries::Reserve(std::size_t count, std::size_t serial_length) {
  if (serial_length == 0) return;
  internal::StagedEntries& staged = StagingFor(serial_length, false);
  staged.records.Reserve(count * staged.RecordSize());
}

void CompactX509CRLEntries::Add(const X509CRLEntry& entry) {
  const std::string& text = entry.serialNumber;
  internal::SerialRoom room(text.size());
  unsigned char* const bytes = room.data();
  bool negative = false;
  const long n = internal::ParseInto(text, bytes, negative);
  std::int64_t seconds = 0;
  if (n > 0 && local_seconds_.Get(entry.revocationDate, seconds)) {
    AddRaw(bytes, static_cast<std::size_t>(n), negative, seconds, entry.reasonCode, 0);
    return;
  }
  Reopen();
  std::size_t before = 0;
  if (n > 0) {
    for (const internal::StagedEntries& s : staged_) {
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

void CompactX509CRLEntries::SettleAside(internal::StagedEntries& staged) {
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
    const std::uint64_t p = internal::Chunk(key, std::min<std::size_t>(length, 8));
    staged.any |= p;
    staged.all &= p;
    ++out;
  }
  staged.records.Truncate(out * size);
}

void CompactX509CRLEntries::Rebuild() {
  std::vector<internal::TableArrays> tables;
  for (internal::StagedEntries& staged : staged_) {
    if (staged.Size() == 0) continue;
    if (staged.Size() >= std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("too many entries");
    }
    SettleAside(staged);
    if (staged.Size() != 0) tables.push_back(internal::LayOut(staged));
    staged.records = internal::GrowingBytes();
  }
  internal::Release(staged_);
  local_seconds_.Clear();
  tables_ = std::move(tables);
  std::vector<internal::TableView> views;
  views.reserve(tables_.size());
  for (const internal::TableArrays& t : tables_) views.push_back(t.View());
  SetTables(std::move(views));
}

bool CompactX509CRLEntries::HasPending() const {
  for (const internal::StagedEntries& s : staged_) {
    if (s.Size() != 0) return true;
  }
  return false;
}

std::size_t CompactX509CRLEntries::MemoryBytes() const {
  std::size_t bytes =
      internal::CapacityBytes(staged_) + internal::CapacityBytes(tables_) + local_seconds_.Bytes();
  for (const internal::StagedEntries& s : staged_) bytes += s.Bytes();
  for (const internal::TableArrays& t : tables_) bytes += t.Bytes();
  for (const auto& [text, aside] : aside_) {
    bytes += sizeof(aside) + text.capacity() + aside.entry.serialNumber.capacity() + 64;
  }
  return bytes;
}

}  // namespace crlindex
}  // namespace ostrel
