// Revocation entries of a CRL and the stores that look them up by serial number: linear,
// sorted, ordered map, and a bounded cache in front of any other store.
//
// Serial numbers are hexadecimal text. Stored serial texts are compared exactly; a query
// is first brought into normal form (upper-case, no colons, spaces, tabs or line breaks),
// so an entry can only be found when its serial text is in normal form.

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

// One revoked certificate: its serial number as text, the revocation date and reason.
// An entry with an empty serial text is what a lookup returns when nothing matches.
class OSTREL_COMMON_API X509CRLEntry {
 public:
  // Reason codes of RFC 5280 (7 is not used).
  static const int REASONCODE_UNSPECIFIED = 0;
  static const int REASONCODE_KEY_COMPROMISE = 1;
  static const int REASONCODE_CA_COMPROMISE = 2;
  static const int REASONCODE_AFFILIATION_CHANGE = 3;
  static const int REASONCODE_SUPERSEDED = 4;
  static const int REASONCODE_CESSATION_OF_OPERATION = 5;
  static const int REASONCODE_CERTIFICATION_HOLD = 6;
  static const int REASONCODE_REMOVE_FROM_CRL = 8;
  static const int REASONCODE_PRIVILEGE_WITH_DRAWN = 9;
  static const int REASONCODE_AS_COMPROMISE = 10;

  // Empty serial text, 1990-01-01 00:00:00, reason 0.
  X509CRLEntry();
  X509CRLEntry(const X509CRLEntry& other);
  X509CRLEntry(X509CRLEntry&& other) noexcept;
  X509CRLEntry& operator=(const X509CRLEntry& other);
  X509CRLEntry& operator=(X509CRLEntry&& other) noexcept;
  ~X509CRLEntry();

  // True when the serial text is empty.
  bool Empty() const;
  // True when the serial text is not empty and the reason is not REMOVE_FROM_CRL.
  bool IsRevoked() const;

  // Compare the serial texts only, bytewise as std::string does.
  bool operator==(const X509CRLEntry& other) const;
  bool operator<(const X509CRLEntry& other) const;
  bool operator>(const X509CRLEntry& other) const;

  std::string serialNumber;
  Date revocationDate;
  int reasonCode;
};

// A store of revocation entries: filled by Add, completed by AddFinal, asked by Find.
class OSTREL_COMMON_API X509CRLEntries {
 public:
  X509CRLEntries();
  X509CRLEntries(const X509CRLEntries& other);
  X509CRLEntries& operator=(const X509CRLEntries& other);
  virtual ~X509CRLEntries();

  // A copy of the entry stored under serial (normalised as the store does), or an empty
  // entry when there is none.
  virtual X509CRLEntry Find(const std::string& serial) = 0;
  // Removes every entry.
  virtual void Clear() = 0;
  // Puts a copy of entry into the store, with its serial text as it is.
  virtual void Add(const X509CRLEntry& entry) = 0;
  // Ends a run of Add calls; lookups come after it.
  virtual void AddFinal() = 0;

 protected:
  // The serial text in normal form: a to f upper-cased; space, ':', tab, LF and CR
  // dropped; every other byte kept.
  std::string PreAdjust(const std::string& serial);
};

// Entries in the order of Add, searched one by one; the first of equal serials wins.
class OSTREL_COMMON_API SimpleX509CRLEntries : public X509CRLEntries {
 public:
  using const_iterator = std::vector<X509CRLEntry>::const_iterator;

  SimpleX509CRLEntries();
  SimpleX509CRLEntries(const SimpleX509CRLEntries& other);
  SimpleX509CRLEntries(SimpleX509CRLEntries&& other) noexcept;
  SimpleX509CRLEntries& operator=(const SimpleX509CRLEntries& other);
  SimpleX509CRLEntries& operator=(SimpleX509CRLEntries&& other) noexcept;
  ~SimpleX509CRLEntries() override;

  X509CRLEntry Find(const std::string& serial) override;
  void Clear() override;
  void Add(const X509CRLEntry& entry) override;
  // Does nothing.
  void AddFinal() override;

  const_iterator GetBegin() const;
  const_iterator GetEnd() const;

 private:
  std::vector<X509CRLEntry> entries;
};

// Entries sorted by serial text in AddFinal and found by binary search. Find neither
// sorts nor checks the order: after an Add without AddFinal it may miss stored entries.
class OSTREL_COMMON_API SortedX509CRLEntries : public X509CRLEntries {
 public:
  using const_iterator = std::vector<X509CRLEntry>::const_iterator;

  SortedX509CRLEntries();
  SortedX509CRLEntries(const SortedX509CRLEntries& other);
  SortedX509CRLEntries(SortedX509CRLEntries&& other) noexcept;
  SortedX509CRLEntries& operator=(const SortedX509CRLEntries& other);
  SortedX509CRLEntries& operator=(SortedX509CRLEntries&& other) noexcept;
  ~SortedX509CRLEntries() override;

  // Of equal serials, the last of their run in the sorted sequence.
  X509CRLEntry Find(const std::string& serial) override;
  void Clear() override;
  // Appends at the end.
  void Add(const X509CRLEntry& entry) override;
  // Sorts into ascending order of serial text (not stable).
  void AddFinal() override;
  // Capacity hint: makes room for count entries in all, so that Adds up to that many
  // allocate only their serial texts. Changes nothing that the store holds or answers;
  // throws what std::vector::reserve throws, the store unchanged.
  void Reserve(std::size_t count);

  const_iterator GetBegin() const;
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

 private:
  struct Slot {
    std::uint64_t hash;
    const std::string* key;  // null when the slot is free
    X509CRLEntry* value;
  };
  void Grow();

  std::vector<Slot> slots;  // a power of two in size, or empty
  std::size_t count = 0;
};

}  // namespace internal

// One entry per distinct serial text in an ordered map; an Add under a serial already
// present replaces the stored entry.
class OSTREL_COMMON_API MapX509CRLEntries : public X509CRLEntries {
 public:
  using const_iterator = std::map<std::string, X509CRLEntry>::const_iterator;

  MapX509CRLEntries();
  MapX509CRLEntries(const MapX509CRLEntries& other);
  MapX509CRLEntries(MapX509CRLEntries&& other) noexcept;
  MapX509CRLEntries& operator=(const MapX509CRLEntries& other);
  MapX509CRLEntries& operator=(MapX509CRLEntries&& other) noexcept;
  ~MapX509CRLEntries() override;

  X509CRLEntry Find(const std::string& serial) override;
  void Clear() override;
  void Add(const X509CRLEntry& entry) override;
  // Does nothing.
  void AddFinal() override;

  // In ascending order of key.
  const_iterator GetBegin() const;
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

// A bounded cache of Find answers, misses included, in front of a backing store that it
// does not own. Answers are keyed by the query text exactly as received; nothing that
// changes the backing store removes them. When the cache holds bufferSize answers (taken
// as unsigned, so a negative size never evicts), each miss first evicts the answer with
// the smallest key.
class OSTREL_COMMON_API BufferedX509CRLEntries : public X509CRLEntries {
 public:
  // No backing store, empty cache, bufferSize 1024.
  BufferedX509CRLEntries();
  // Takes both as they come; empty cache.
  BufferedX509CRLEntries(X509CRLEntries* x509CRLEntries, int bufferSize);
  // Copies share the backing store, each with its own copy of the cache.
  BufferedX509CRLEntries(const BufferedX509CRLEntries& other);
  BufferedX509CRLEntries(BufferedX509CRLEntries&& other) noexcept;
  BufferedX509CRLEntries& operator=(const BufferedX509CRLEntries& other);
  BufferedX509CRLEntries& operator=(BufferedX509CRLEntries&& other) noexcept;
  ~BufferedX509CRLEntries() override;

  // The cached answer, or the backing store's answer, which is then cached. Throws
  // std::out_of_range on a miss with bufferSize 0 and an empty cache (after asking the
  // backing store), and NULLPOINTER on a miss without a backing store.
  X509CRLEntry Find(const std::string& serial) override;
  // These pass to the backing store and leave the cache alone; NULLPOINTER without one.
  void Clear() override;
  void Add(const X509CRLEntry& entry) override;
  void AddFinal() override;

  X509CRLEntries* GetX509CRLEntries() const;
  // Replaces the backing store; the cache is kept.
  void SetX509CRLEntries(X509CRLEntries* x509CRLEntries);
  int GetBufferSize() const;
  // Stores the size; the cache is not trimmed.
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
