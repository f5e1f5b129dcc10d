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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/search_tree.h"
#include "crlindex/serial_parse.h"
#include "crlindex/time_cache.h"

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

// A serial in the normal form's terms: the magnitude's bytes (as many as the text has
// digit pairs, leading zeros kept) and its sign.
struct SerialKey {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;
  bool negative = false;
};

namespace internal {
struct StagedEntries;
struct TableArrays;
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
  struct Aside {
    OstrelSDK::Common::X509CRLEntry entry;
    // For a text in normal form: how many entries of its sign and length were staged
    // before it (those are older; the ones after it newer).
    std::size_t staged_before = 0;
  };

  internal::StagedEntries& StagingFor(std::size_t length, bool negative);
  void Reopen();
  void Rebuild();
  // Entries held aside under serials of staged's length and sign against staged's: of an
  // entry aside and staged ones under the same serial, the newer stays.
  void SettleAside(internal::StagedEntries& staged);

  std::vector<internal::StagedEntries> staged_;
  // Index in staged_ of the staging AddRaw used last (checked against its length and sign
  // before use).
  std::size_t last_staged_ = 0;
  std::vector<internal::TableArrays> tables_;
  std::map<std::string, Aside> aside_;
  // The local seconds of the Dates Add is given.
  internal::LocalSeconds local_seconds_;
};

}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_COMPACT_STORE_H_
