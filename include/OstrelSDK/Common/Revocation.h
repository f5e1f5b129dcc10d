/// \file
/// Revocation entries of a CRL and the stores that look them up by serial number: linear,
/// sorted, ordered map, and a bounded cache in front of any other store.
///
/// Serial numbers are hexadecimal text. Stored serial texts are compared exactly; a query
/// is first brought into normal form (upper-case, no colons, spaces, tabs or line breaks),
/// so an entry can only be found when its serial text is in normal form.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_REVOCATION_H_
#define OSTRELSDK_COMMON_REVOCATION_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Export.h"
#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {

/// One revoked certificate: its serial number as text, the revocation date and reason.
/// An entry with an empty serial text is what a lookup returns when nothing matches.
///
/// Nothing checks or changes the fields: the serial text stays byte for byte as set,
/// and any int may stand in reasonCode.
class OSTREL_COMMON_API X509CRLEntry {
 public:
  // Reason codes of RFC 5280 (7 is not used).
  static const int REASONCODE_UNSPECIFIED = 0;             ///< unspecified
  static const int REASONCODE_KEY_COMPROMISE = 1;          ///< keyCompromise
  static const int REASONCODE_CA_COMPROMISE = 2;           ///< cACompromise
  static const int REASONCODE_AFFILIATION_CHANGE = 3;      ///< affiliationChanged
  static const int REASONCODE_SUPERSEDED = 4;              ///< superseded
  static const int REASONCODE_CESSATION_OF_OPERATION = 5;  ///< cessationOfOperation
  static const int REASONCODE_CERTIFICATION_HOLD = 6;      ///< certificateHold
  static const int REASONCODE_REMOVE_FROM_CRL = 8;         ///< removeFromCRL (not revoked)
  static const int REASONCODE_PRIVILEGE_WITH_DRAWN = 9;    ///< privilegeWithdrawn
  static const int REASONCODE_AS_COMPROMISE = 10;          ///< aACompromise

  /// Empty serial text, 1990-01-01 00:00:00, reason 0.
  X509CRLEntry();
  /// Copies all three fields.
  /// \param other  the entry to copy
  X509CRLEntry(const X509CRLEntry& other);
  /// Takes all three fields of other, whose serial text is left valid but unspecified.
  /// \param other  the entry to move from
  X509CRLEntry(X509CRLEntry&& other) noexcept;
  /// Copies all three fields.
  /// \param other  the entry to copy
  /// \return this entry
  X509CRLEntry& operator=(const X509CRLEntry& other);
  /// Takes all three fields of other, whose serial text is left valid but unspecified.
  /// \param other  the entry to move from
  /// \return this entry
  X509CRLEntry& operator=(X509CRLEntry&& other) noexcept;
  /// Releases the serial text. Not virtual.
  ~X509CRLEntry();

  /// True when the serial text is empty, whatever the date and reason hold.
  /// \return serialNumber.empty()
  bool Empty() const;
  /// True when the serial text is not empty and the reason is not REMOVE_FROM_CRL; every
  /// other reason counts as revoked, certificateHold and unknown values included.
  /// \return whether the entry says the certificate is revoked
  bool IsRevoked() const;

  /// Compare the serial texts only, bytewise as std::string does; date and reason play
  /// no part. So 0A < 0a, 0A < 0A1, and A > 0A1.
  /// \param other  the entry to compare with
  /// \return serialNumber == other.serialNumber
  bool operator==(const X509CRLEntry& other) const;
  /// Orders by serial text, bytewise.
  /// \param other  the entry to compare with
  /// \return serialNumber < other.serialNumber
  bool operator<(const X509CRLEntry& other) const;
  /// Orders by serial text, bytewise.
  /// \param other  the entry to compare with
  /// \return serialNumber > other.serialNumber
  bool operator>(const X509CRLEntry& other) const;

  std::string serialNumber;  ///< The revoked certificate's serial number as text.
  Date revocationDate;       ///< When the certificate was revoked.
  int reasonCode;            ///< Why: one of the REASONCODE_ constants.
};

/// A store of revocation entries: filled by Add, completed by AddFinal, asked by Find.
///
/// A miss is no error: Find returns an empty entry (Empty() true, IsRevoked() false).
/// The simple, sorted and map stores raise no OstrelException; running out of memory
/// surfaces as std::bad_alloc.
class OSTREL_COMMON_API X509CRLEntries {
 public:
  /// An empty store.
  X509CRLEntries();
  /// Nothing to copy here; the stores copy their entries.
  /// \param other  the store to copy
  X509CRLEntries(const X509CRLEntries& other);
  /// Nothing to copy here; the stores copy their entries.
  /// \param other  the store to copy
  /// \return this store
  X509CRLEntries& operator=(const X509CRLEntries& other);
  /// Virtual, for the implementations.
  virtual ~X509CRLEntries();

  /// A copy of the entry stored under serial (normalised as the store does), or an empty
  /// entry when there is none.
  /// \param serial  the serial number as hex text, in either case, with or without
  ///                colons or white space between the bytes
  /// \return a copy of the matching entry, or an empty entry
  virtual X509CRLEntry Find(const std::string& serial) = 0;
  /// Removes every entry.
  virtual void Clear() = 0;
  /// Puts a copy of entry into the store, with its serial text as it is.
  /// \param entry  the entry; its serial text should be in normal form to be found
  virtual void Add(const X509CRLEntry& entry) = 0;
  /// Ends a run of Add calls; lookups come after it.
  virtual void AddFinal() = 0;

 protected:
  /// The serial text in normal form: a to f upper-cased; space, ':', tab, LF and CR
  /// dropped; every other byte kept (leading zeros and a "0x" stay; nothing checks that
  /// the text is hex). Applying it twice gives the same text as once.
  /// \param serial  the text to normalise
  /// \return the normalised text
  std::string PreAdjust(const std::string& serial);
};

/// Entries in the order of Add, searched one by one; the first of equal serials wins.
///
/// Find only reads the store: several threads may look up at once while none changes it.
class OSTREL_COMMON_API SimpleX509CRLEntries : public X509CRLEntries {
 public:
  /// Iterator over the stored entries, in the order of Add.
  using const_iterator = std::vector<X509CRLEntry>::const_iterator;

  /// An empty store.
  SimpleX509CRLEntries();
  /// Copies every entry; the copy is independent.
  /// \param other  the store to copy
  SimpleX509CRLEntries(const SimpleX509CRLEntries& other);
  /// Takes the entries of other, which is left valid but unspecified.
  /// \param other  the store to move from
  SimpleX509CRLEntries(SimpleX509CRLEntries&& other) noexcept;
  /// Copies every entry; the copy is independent.
  /// \param other  the store to copy
  /// \return this store
  SimpleX509CRLEntries& operator=(const SimpleX509CRLEntries& other);
  /// Takes the entries of other, which is left valid but unspecified.
  /// \param other  the store to move from
  /// \return this store
  SimpleX509CRLEntries& operator=(SimpleX509CRLEntries&& other) noexcept;
  /// Releases the entries.
  ~SimpleX509CRLEntries() override;

  /// The first entry, in the order of Add, whose serial text equals the normalised
  /// query; time in proportion to the number of entries.
  /// \param serial  the serial number as hex text
  /// \return a copy of the matching entry, or an empty entry
  X509CRLEntry Find(const std::string& serial) override;
  /// Removes every entry.
  void Clear() override;
  /// Appends a copy at the end.
  /// \param entry  the entry to store
  void Add(const X509CRLEntry& entry) override;
  /// Does nothing.
  void AddFinal() override;

  /// The first entry, in the order of Add; valid until the store changes.
  /// \return an iterator to the first entry
  const_iterator GetBegin() const;
  /// Past the last entry.
  /// \return the end iterator
  const_iterator GetEnd() const;

 private:
  std::vector<X509CRLEntry> entries;
};

/// Entries sorted by serial text in AddFinal and found by binary search. Find neither
/// sorts nor checks the order: after an Add without AddFinal it may miss stored entries.
///
/// Find only reads the store: several threads may look up at once while none changes it.
class OSTREL_COMMON_API SortedX509CRLEntries : public X509CRLEntries {
 public:
  /// Iterator over the stored entries, in their present order.
  using const_iterator = std::vector<X509CRLEntry>::const_iterator;

  /// An empty store (which counts as in order).
  SortedX509CRLEntries();
  /// Copies every entry; the copy is independent.
  /// \param other  the store to copy
  SortedX509CRLEntries(const SortedX509CRLEntries& other);
  /// Takes the entries of other, which is left valid but unspecified.
  /// \param other  the store to move from
  SortedX509CRLEntries(SortedX509CRLEntries&& other) noexcept;
  /// Copies every entry; the copy is independent.
  /// \param other  the store to copy
  /// \return this store
  SortedX509CRLEntries& operator=(const SortedX509CRLEntries& other);
  /// Takes the entries of other, which is left valid but unspecified.
  /// \param other  the store to move from
  /// \return this store
  SortedX509CRLEntries& operator=(SortedX509CRLEntries&& other) noexcept;
  /// Releases the entries.
  ~SortedX509CRLEntries() override;

  /// Of equal serials, the last of their run in the sorted sequence.
  /// \param serial  the serial number as hex text
  /// \return a copy of the matching entry, or an empty entry
  X509CRLEntry Find(const std::string& serial) override;
  /// Removes every entry.
  void Clear() override;
  /// Appends at the end.
  /// \param entry  the entry to store
  void Add(const X509CRLEntry& entry) override;
  /// Sorts into ascending order of serial text (not stable). Entries added in that
  /// order already cost one pass and are not moved.
  void AddFinal() override;
  /// Capacity hint: makes room for count entries in all, so that Adds up to that many
  /// allocate only their serial texts. Changes nothing that the store holds or answers.
  /// \param count  the number of entries the store is to hold
  /// \throws std::length_error, std::bad_alloc as std::vector::reserve does; the store
  ///         is then unchanged
  void Reserve(std::size_t count);

  /// The first entry in the present order (ascending after AddFinal); valid until the
  /// store changes.
  /// \return an iterator to the first entry
  const_iterator GetBegin() const;
  /// Past the last entry.
  /// \return the end iterator
  const_iterator GetEnd() const;

 private:
  std::vector<X509CRLEntry> entries;
  // The first eight bytes of each entry's serial text (big-endian, zero-padded), in the
  // order of entries: the binary search compares these first and touches a serial text
  // only when they tie, which gives the same order as comparing the texts.
  std::vector<std::uint64_t> prefixes;
  // Every 64th prefix, taken by AddFinal (and dropped by the next Add), so that a lookup
  // first narrows the search within a small array that stays in cache.
  std::vector<std::uint64_t> samples;
};

namespace internal {

// Open-addressing hash index from texts held elsewhere (map keys) to entries, used by
// the map and buffered stores for their lookups. Not part of the interface.
class SerialIndex {
 public:
  // The entry stored for key, or null.
  X509CRLEntry* Find(std::string_view key) const;
  // Adds key, which must stay where it is while indexed, unless it is there already.
  // Returns the entry now stored for key and whether it was added.
  std::pair<X509CRLEntry*, bool> Insert(const std::string* key, X509CRLEntry* value);
  void Erase(std::string_view key);
  void Clear();
  // Makes room for count keys in all without growing again.
  void Reserve(std::size_t count);

 private:
  struct Slot {
    std::uint64_t hash;
    const std::string* key;  // null when the slot is free
    X509CRLEntry* value;
  };
  void Grow();
  void Rehash(std::size_t size);

  std::vector<Slot> slots;  // a power of two in size, or empty
  std::size_t count = 0;
};

}  // namespace internal

/// One entry per distinct serial text in an ordered map; an Add under a serial already
/// present replaces the stored entry.
///
/// Find answers at any time, before AddFinal too. It only reads the store: several
/// threads may look up at once while none changes it.
class OSTREL_COMMON_API MapX509CRLEntries : public X509CRLEntries {
 public:
  /// Iterator over the stored elements (pairs of serial text and entry), in ascending
  /// order of key.
  using const_iterator = std::map<std::string, X509CRLEntry>::const_iterator;

  /// An empty store.
  MapX509CRLEntries();
  /// Copies every entry; the copy is independent.
  /// \param other  the store to copy
  MapX509CRLEntries(const MapX509CRLEntries& other);
  /// Takes the entries of other, which is left valid but unspecified.
  /// \param other  the store to move from
  MapX509CRLEntries(MapX509CRLEntries&& other) noexcept;
  /// Copies every entry; the copy is independent.
  /// \param other  the store to copy
  /// \return this store
  MapX509CRLEntries& operator=(const MapX509CRLEntries& other);
  /// Takes the entries of other, which is left valid but unspecified.
  /// \param other  the store to move from
  /// \return this store
  MapX509CRLEntries& operator=(MapX509CRLEntries&& other) noexcept;
  /// Releases the entries.
  ~MapX509CRLEntries() override;

  /// The entry stored under the normalised query.
  /// \param serial  the serial number as hex text
  /// \return a copy of the matching entry, or an empty entry
  X509CRLEntry Find(const std::string& serial) override;
  /// Removes every entry.
  void Clear() override;
  /// Stores a copy under its serial text (exactly as set), replacing an entry stored
  /// under the same text; 0a and 0A are two keys.
  /// \param entry  the entry to store
  void Add(const X509CRLEntry& entry) override;
  /// Does nothing.
  void AddFinal() override;
  /// Capacity hint: makes room for count entries in all, so that Adds up to that many
  /// do not grow the store's index or its list of new entries. Changes nothing that the
  /// store holds or answers.
  /// \param count  the number of entries the store is to hold
  /// \throws std::length_error, std::bad_alloc as std::vector::reserve does; the store
  ///         then holds and answers what it did
  void Reserve(std::size_t count);

  /// In ascending order of key; valid until the store changes.
  /// \return an iterator to the element with the smallest key
  const_iterator GetBegin() const;
  /// Past the element with the largest key.
  /// \return the end iterator
  const_iterator GetEnd() const;

 private:
  using Node = std::map<std::string, X509CRLEntry>::node_type;

  void IndexAll();
  // Links the pending nodes into entries, in key order; the nodes do not move.
  void LinkPending() const;

  // New entries wait in nodes of their own (pending) until AddFinal, or the first
  // GetBegin or GetEnd, links them into the map in key order, which costs far less than
  // inserting each at its random place. Find does not wait: it asks the index, which
  // covers both.
  mutable std::map<std::string, X509CRLEntry> entries;
  mutable std::vector<Node> pending;
  mutable std::mutex linking;
  // Each key, linked or pending, for lookups by hash. Nodes never move, so the keys and
  // entries it points to stay put until their element is erased.
  internal::SerialIndex index;
};

/// A bounded cache of Find answers, misses included, in front of a backing store that it
/// does not own. Answers are keyed by the query text exactly as received; nothing that
/// changes the backing store removes them. When the cache holds bufferSize answers (taken
/// as unsigned, so a negative size never evicts), each miss first evicts the answer with
/// the smallest key.
///
/// So 0a:1b and 0A1B are cached apart; eviction goes by key order, not by age or use.
/// Every Find may change the cache: all calls on one buffered store need exclusive
/// access. The backing store must outlive the buffered store and its copies.
class OSTREL_COMMON_API BufferedX509CRLEntries : public X509CRLEntries {
 public:
  /// No backing store, empty cache, bufferSize 1024.
  BufferedX509CRLEntries();
  /// Takes both as they come; empty cache.
  /// \param x509CRLEntries  the backing store, not owned (null and any size accepted)
  /// \param bufferSize      the number of cached answers at which misses evict
  BufferedX509CRLEntries(X509CRLEntries* x509CRLEntries, int bufferSize);
  /// Copies share the backing store, each with its own copy of the cache.
  /// \param other  the store to copy
  BufferedX509CRLEntries(const BufferedX509CRLEntries& other);
  /// Takes the backing store, cache and size of other, whose cache is left valid but
  /// unspecified.
  /// \param other  the store to move from
  BufferedX509CRLEntries(BufferedX509CRLEntries&& other) noexcept;
  /// Shares the backing store of other and copies its cache and size.
  /// \param other  the store to copy
  /// \return this store
  BufferedX509CRLEntries& operator=(const BufferedX509CRLEntries& other);
  /// Takes the backing store, cache and size of other.
  /// \param other  the store to move from
  /// \return this store
  BufferedX509CRLEntries& operator=(BufferedX509CRLEntries&& other) noexcept;
  /// Releases the cache; the backing store is left alone.
  ~BufferedX509CRLEntries() override;

  /// The cached answer, or the backing store's answer, which is then cached.
  /// \param serial  the query, passed unchanged to the backing store on a miss
  /// \return a copy of the answer (an empty entry for a miss)
  /// \throws std::out_of_range on a miss with bufferSize 0 and an empty cache (after
  ///         asking the backing store; nothing is cached)
  /// \throws OstrelException NULLPOINTER on a miss without a backing store; whatever
  ///         the backing store throws passes on, and nothing is cached then
  X509CRLEntry Find(const std::string& serial) override;
  /// Passes to the backing store and leaves the cache alone, so answers cached before
  /// are still returned.
  /// \throws OstrelException NULLPOINTER without a backing store
  void Clear() override;
  /// Passes to the backing store and leaves the cache alone (a cached miss stays a miss).
  /// \param entry  the entry to add to the backing store
  /// \throws OstrelException NULLPOINTER without a backing store
  void Add(const X509CRLEntry& entry) override;
  /// Passes to the backing store and leaves the cache alone.
  /// \throws OstrelException NULLPOINTER without a backing store
  void AddFinal() override;

  /// The backing store.
  /// \return the backing store, or null
  X509CRLEntries* GetX509CRLEntries() const;
  /// Replaces the backing store; the cache is kept.
  /// \param x509CRLEntries  the new backing store, not owned, or null
  void SetX509CRLEntries(X509CRLEntries* x509CRLEntries);
  /// The size at which misses evict.
  /// \return bufferSize
  int GetBufferSize() const;
  /// Stores the size; the cache is not trimmed.
  /// \param bufferSize  the new size, any value
  void SetBufferSize(int bufferSize);

 private:
  X509CRLEntries* Backing() const;
  void IndexAll();

  X509CRLEntries* x509CRLEntries;
  std::map<std::string, X509CRLEntry> buffer;
  int bufferSize;
  // Each key of buffer, for answering cached texts by hash.
  internal::SerialIndex index;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_REVOCATION_H_
