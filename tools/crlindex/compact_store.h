// A revocation store for the tool that keeps each entry in a few dozen bytes: serials as
// the bytes of their normal form in flat arrays (no allocation per entry), revocation
// times as seconds, reasons and entry flags beside them, one sorted table per serial
// length and sign, searched through a static tree of its prefixes (sixteen to a node, so
// that a lookup reads one node per level and the upper levels stay in cache). It
// implements the library's X509CRLEntries, so everything that takes a store takes it,
// and it has a raw path for the tool: entries added and found as bytes and seconds, with
// no Date or std::string made until an entry is printed.

#ifndef OSTREL_TOOLS_CRLINDEX_COMPACT_STORE_H_
#define OSTREL_TOOLS_CRLINDEX_COMPACT_STORE_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"

namespace ostrel {
namespace crlindex {

// Bits of an entry's flags, as the verification module needs them.
struct EntryFlags {
  // The entry carries a certificateIssuer extension (it starts a new issuer section of an
  // indirect CRL).
  static constexpr std::uint8_t kCertificateIssuer = 0x01;
  // The entry carries a critical extension other than the four of RFC 5280 5.3.
  static constexpr std::uint8_t kUnknownCritical = 0x02;
};

// What a raw lookup gives: nothing but numbers.
struct RawEntry {
  bool found = false;
  std::int64_t seconds = 0;  // revocation time, seconds since 1970 (UTC)
  std::int32_t reason = 0;   // X509CRLEntry::REASONCODE_..., 0 without a reason
  std::uint8_t flags = 0;    // EntryFlags bits
};

// A serial in the normal form's terms: the magnitude's bytes (as many as the text has
// digit pairs, leading zeros kept) and its sign.
struct SerialKey {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;
  bool negative = false;
};

// Parses text in the tool's normal form (upper-case hex digit pairs, at least one pair,
// "-" first for a negative serial: what the CRL module writes) into bytes, which is
// resized to the magnitude. False, with bytes unspecified, for any other text.
bool ParseNormalSerial(std::string_view text, std::vector<unsigned char>& bytes, bool& negative);

// The normal-form text of a serial's magnitude bytes and sign.
std::string NormalSerialText(const unsigned char* bytes, std::size_t length, bool negative);

namespace internal {

// Entries per node of the lookup index: sixteen prefixes, two cache lines.
constexpr std::size_t kFanout = 16;

// Where the levels of a table's lookup index lie in its index array: level 1 holds every
// kFanout-th prefix, level 2 every kFanout-th of level 1, and so on up to a level of at
// most kFanout; each level padded with ~0 to a multiple of kFanout.
struct IndexLevels {
  explicit IndexLevels(std::size_t entries);
  unsigned count = 0;           // levels above the prefixes
  std::size_t offset[16] = {};  // of each level in the index array
  std::size_t size[16] = {};    // its padded size
  std::size_t total = 0;        // items in the index array
};

// Count rounded up to a multiple of kFanout: the prefixes array's padded size.
inline std::size_t PaddedCount(std::size_t count) {
  return (count + kFanout - 1) / kFanout * kFanout;
}

// One serial length and sign of a store, in ascending order of serial bytes. Whoever
// holds the view owns the memory it points to.
struct TableView {
  bool negative = false;
  std::uint32_t length = 0;  // serial bytes of every entry here
  std::size_t count = 0;
  // The bytes every serial here starts with, common_length of them.
  const unsigned char* common = nullptr;
  std::uint32_t common_length = 0;
  // The eight serial bytes after the common ones, big-endian, zero-padded: count of
  // them, then ~0 up to PaddedCount(count).
  const std::uint64_t* prefixes = nullptr;
  // The levels of the lookup index (IndexLevels), in one array.
  const std::uint64_t* index = nullptr;
  // One record of RecordSize() bytes per entry, so that a hit reads one place: the serial
  // bytes past the prefix (TailLength()), the revocation time as an unsigned offset
  // from seconds_base of seconds_width bytes (4 or 8; with 8 the offset wraps, so any
  // int64 is held), the reason (4 bytes) and the flags (1 byte), all unaligned.
  const unsigned char* records = nullptr;
  std::int64_t seconds_base = 0;
  unsigned seconds_width = 8;
  // The index's levels for count, as IndexLevels gives them (SetTables fills them in).
  unsigned levels = 0;
  std::size_t level_offset[16] = {};

  std::size_t PrefixLength() const { return std::min<std::size_t>(length - common_length, 8); }
  std::size_t TailLength() const { return length - common_length - PrefixLength(); }
  std::size_t RecordSize() const { return TailLength() + seconds_width + 5; }
  const unsigned char* Record(std::size_t i) const { return records + i * RecordSize(); }
  // The position (0 to count - 1) of key, whose length and sign are this table's, or
  // count when it is not here.
  std::size_t Locate(const unsigned char* key) const;
  // The entry at position i.
  RawEntry At(std::size_t i) const;
  // The serial bytes at position i into key (length bytes).
  void KeyAt(std::size_t i, unsigned char* key) const;
};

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

// Bytes the compact stores of the process hold in mappings of their own (their large
// arrays, which the heap's accounting does not see): now, and the most at once since the
// last ResetMappedPeak. For measurements.
std::size_t MappedBytes();
std::size_t MappedPeak();
void ResetMappedPeak();

}  // namespace internal

// What the in-memory store and the mapped index sections share: lookups, through the
// interface and raw, over tables of entries that are complete.
//
// Find only reads: several threads may look up at once while none changes the store.
class CompactEntriesBase : public OstrelSDK::Common::X509CRLEntries {
 public:
  CompactEntriesBase() = default;
  CompactEntriesBase(const CompactEntriesBase& other) = default;
  CompactEntriesBase& operator=(const CompactEntriesBase& other) = default;
  ~CompactEntriesBase() override = default;

  // The entry stored under the normalised query, as SortedX509CRLEntries answers for the
  // same entries: serial text in normal form, the revocation time as a local Date (made
  // here, not before; a change of time zone after the tables were laid out may go
  // unseen), the reason. An empty entry when nothing matches.
  OstrelSDK::Common::X509CRLEntry Find(const std::string& serial) override;

  // The entry stored under the serial's bytes and sign; found is false when there is none.
  RawEntry FindRaw(const unsigned char* bytes, std::size_t length, bool negative) const;
  RawEntry FindRaw(const SerialKey& key) const {
    return FindRaw(key.bytes, key.length, key.negative);
  }
  // The entry stored under text in the tool's normal form (ParseNormalSerial); found is
  // false for text in another form.
  RawEntry FindNormal(std::string_view text) const;

  // Number of distinct serials held in tables (after AddFinal), plus those held aside.
  std::size_t Size() const;

  // Calls visit for every entry held in tables, in ascending order of (sign, length,
  // bytes): negative serials after the others, shorter before longer.
  void ForEach(const std::function<void(const SerialKey& key, const RawEntry& entry)>& visit) const;

  // The tables searched, by sign (non-negative first) and length.
  const std::vector<internal::TableView>& Tables() const { return tables_; }
  // Number of entries held aside (not in the tables); the index file cannot hold them.
  virtual std::size_t AsideCount() const { return 0; }
  // True when entries were added since the last AddFinal (the tables do not hold them).
  virtual bool HasPending() const { return false; }

 protected:
  // The entries held outside the tables (texts or dates the tables cannot hold), by
  // normal-form text; null when there is none under text.
  virtual const OstrelSDK::Common::X509CRLEntry* FindAside(const std::string& text) const;

  // Makes views (which must stay valid while they are in use) the tables searched.
  void SetTables(std::vector<internal::TableView> views);
  // Exchanges the tables searched with other's.
  void SwapTables(CompactEntriesBase& other) noexcept {
    tables_.swap(other.tables_);
    by_length_.swap(other.by_length_);
  }

 private:
  const internal::TableView* TableFor(std::size_t length, bool negative) const;

  std::vector<internal::TableView> tables_;
  // The local Dates Find gives.
  internal::LocalDays local_days_;
  // Index into tables_ plus one for each sign and length below 256; 0 when there is none.
  std::vector<std::uint16_t> by_length_;
};

// The in-memory compact store. Entries are staged by Add and AddRaw and laid out in
// AddFinal, which sorts them (one pass when they come in order), keeps the last added of
// equal serials and builds the lookup tables; Adds after AddFinal take the tables apart
// again, so that the next AddFinal covers all entries. Find after an Add without AddFinal
// may miss entries, as the sorted store's does.
//
// Through the interface, an entry whose serial text is in the tool's normal form and
// whose Date round-trips through local seconds goes into the tables; any other (texts
// like "0a1b", impossible dates) is held aside in an ordered map, so Find answers for
// every entry exactly as SortedX509CRLEntries does, whatever the texts. (A local time
// that occurs twice, when the clocks go back, is kept as one of its two instants: Find
// gives the same Date back, the raw lookup that instant.) Of equal serials Find gives
// the last added, which is one of those the sorted store may give.
//
// Clear and destruction free a handful of blocks, whatever the number of entries.
class CompactX509CRLEntries final : public CompactEntriesBase {
 public:
  CompactX509CRLEntries();
  CompactX509CRLEntries(const CompactX509CRLEntries& other);
  CompactX509CRLEntries(CompactX509CRLEntries&& other) noexcept;
  CompactX509CRLEntries& operator=(const CompactX509CRLEntries& other);
  CompactX509CRLEntries& operator=(CompactX509CRLEntries&& other) noexcept;
  ~CompactX509CRLEntries() override;

  // Removes every entry and gives back all memory.
  void Clear() override;
  // Stages a copy of entry (see the class comment for where it goes).
  void Add(const OstrelSDK::Common::X509CRLEntry& entry) override;
  // Lays the staged entries out for lookups.
  void AddFinal() override;

  // The raw path: stages the serial's magnitude bytes (length at least 1) and sign with
  // the revocation time, reason and EntryFlags bits. Throws std::invalid_argument for a
  // length of 0.
  void AddRaw(const unsigned char* bytes, std::size_t length, bool negative, std::int64_t seconds,
              std::int32_t reason, std::uint8_t flags);
  // Capacity hint: room for count entries of serial_length bytes each before AddFinal.
  void Reserve(std::size_t count, std::size_t serial_length = 16);

  // Bytes of memory the store holds (tables, staging and the entries held aside).
  std::size_t MemoryBytes() const;
  std::size_t AsideCount() const override { return aside_.size(); }
  bool HasPending() const override;

 protected:
  const OstrelSDK::Common::X509CRLEntry* FindAside(const std::string& text) const override;

 private:
  struct Staged;
  struct Table;
  struct Aside {
    OstrelSDK::Common::X509CRLEntry entry;
    // For a text in normal form: how many entries of its sign and length were staged
    // before it (those are older; the ones after it newer).
    std::size_t staged_before = 0;
  };

  Staged& StagingFor(std::size_t length, bool negative);
  void Reopen();
  void Rebuild();
  // Entries held aside under serials of staged's length and sign against staged's: of an
  // entry aside and staged ones under the same serial, the newer stays.
  void SettleAside(Staged& staged);
  // The table of staged's entries (of equal serials the last added); may free staged's
  // records on the way.
  static Table LayOut(Staged& staged);
  // Seconds of a local Date that SetDate gives back unchanged; false when it does not.
  bool LocalSeconds(const OstrelSDK::Common::Date& date, std::int64_t& seconds);
  struct HourSlot;
  // The local seconds of first (date's day at first_hour:00:00), when the span from
  // first to last (the day's last_hour:59:59, span seconds later) holds no change of
  // offset, from table or worked out into it; false when it holds one.
  bool LinearSpan(std::vector<HourSlot>& table, std::size_t& misses, std::int64_t key,
                  const OstrelSDK::Common::Date& date, int first_hour, int last_hour,
                  std::int64_t span, std::int64_t& start);

  std::vector<Staged> staged_;
  // Index in staged_ of the staging AddRaw used last (checked against its length and sign
  // before use).
  std::size_t last_staged_ = 0;
  std::vector<Table> tables_;
  std::map<std::string, Aside> aside_;
  // Local seconds of the start of recent days and hours (by year, month, day and hour),
  // for Add.
  struct HourSlot {
    // No day or hour has this key (keys of years that an int holds are far from it).
    std::int64_t key = std::numeric_limits<std::int64_t>::min();
    std::int64_t start = 0;
  };
  std::vector<HourSlot> hours_;
  std::size_t hour_misses_ = 0;  // hours worked out since hours_ was last made
  std::vector<HourSlot> days_;
  std::size_t day_misses_ = 0;
  // The day LocalSeconds met last and the local seconds of its start, when it holds no
  // change of offset: lists often give many entries of one day in a row.
  HourSlot last_day_;
  // Local time minus UTC, in seconds, at the last hour that needed working out.
  std::int64_t local_offset_ = 0;
};

}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_COMPACT_STORE_H_
