// The scan of a CRL's entries that only looks, split between threads, and a source that
// hashes what it gives.

#include "openssl/entry_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/der_reader.h"
#include "openssl/thread_group.h"

namespace ostrel {
namespace crl_reader {
namespace {

using OstrelSDK::Common::OstrelException;

// An entry's extensions when they are one reasonCode of one octet, the code left out:
// SEQUENCE { SEQUENCE { OID 2.5.29.21, OCTET STRING { ENUMERATED } } }.
constexpr unsigned char kReasonOnly[13] = {0x30, 0x0C, 0x30, 0x0A, 0x06, 0x03, 0x55,
                                           0x1D, 0x15, 0x04, 0x03, 0x0A, 0x01};

// Parts of a list smaller than this are not worth a thread.
constexpr std::size_t kPartSize = std::size_t{2} << 20;
// Decoded entries a thread keeps aside for its part; more make the list scanned again on
// one thread, so that a part costs little memory whatever it holds.
constexpr std::size_t kKeptLimit = 4096;
// The longest canonical header: identifier, length octet, four length octets.
constexpr std::size_t kLongestHeader = 6;
// Octets that show the start of an entry: its header, the serial's, the serial (at
// most 127 octets in the short form) and the revocation date's header.
constexpr std::size_t kEntryStart = 4 + 2 + 127 + 2;

enum class Look { kTaken, kSlow };

// The entry at p, when the scan takes it by itself: a canonical SEQUENCE that lies before
// end, holding a canonical serial INTEGER (short form, no needless sign octet), a
// revocation date of RFC 5280's form that names a valid instant, and no extension but a
// reasonCode of one octet, and not of the serials asked; next is then its end. Every
// entry so taken is one that EntryReader reads in its canonical form with no facts.
// kSlow for everything else (an entry that runs past end too), which EntryReader reads,
// once the window holds the whole of it.
inline Look LookAt(const unsigned char* p, const unsigned char* end, const ScanSerials& serials,
                   const unsigned char*& next) {
  const auto held = static_cast<std::size_t>(end - p);
  if (held < 2 || p[0] != der::kSequence) return Look::kSlow;
  std::size_t length = p[1];
  std::size_t header = 2;
  if (length >= 0x80) {
    if (length == 0x81 && held >= 3 && p[2] >= 0x80) {
      length = p[2];
      header = 3;
    } else if (length == 0x82 && held >= 4 && p[2] != 0) {
      length = std::size_t{p[2]} << 8 | p[3];
      header = 4;
    } else {
      return Look::kSlow;
    }
  }
  if (length > held - header) return Look::kSlow;
  const unsigned char* const item_end = p + header + length;
  const unsigned char* const field = p + header;
  // The serial INTEGER, then the date's header.
  if (length < 4 || field[0] != der::kInteger) return Look::kSlow;
  const std::size_t n = field[1];
  if (n == 0 || n >= 0x80 || n + 4 > length) return Look::kSlow;
  const unsigned char* const serial = field + 2;
  if (n >= 2 &&
      ((serial[0] == 0x00 && serial[1] < 0x80) || (serial[0] == 0xFF && serial[1] >= 0x80))) {
    return Look::kSlow;
  }
  const unsigned char* const time = serial + n;
  const unsigned char tag = time[0];
  const std::size_t time_length = time[1];
  if (!((tag == der::kUtcTime && time_length == 13) ||
        (tag == der::kGeneralizedTime && time_length == 15)) ||
      time_length > static_cast<std::size_t>(item_end - time) - 2 ||
      !IsStrictTime(tag, time + 2, time_length)) {
    return Look::kSlow;
  }
  const unsigned char* const rest = time + 2 + time_length;
  if (rest != item_end &&
      (item_end - rest != 14 || std::memcmp(rest, kReasonOnly, 13) != 0 || rest[13] >= 0x80)) {
    return Look::kSlow;
  }
  if (serials.Holds(serial, n)) return Look::kSlow;  // decoded by EntryReader
  next = item_end;
  return Look::kTaken;
}

// Whether the octets at p (end - p of them, all of the list that is left when last) look
// like the start of an entry: a canonical SEQUENCE header, an INTEGER of the short form
// and a revocation date's header. false when more octets are needed to tell and not
// last (more is then set).
bool LooksLikeEntry(const unsigned char* p, const unsigned char* end, bool& more) {
  more = false;
  const auto held = static_cast<std::size_t>(end - p);
  der::Tlv item;
  if (!der::ReadTlvHeader(p, end, item) || item.tag != der::kSequence) {
    more = held < kLongestHeader;
    return false;
  }
  const auto header = static_cast<std::size_t>(item.content - p);
  if (held < header + 2) {
    more = true;
    return false;
  }
  const unsigned char* field = item.content;
  if (field[0] != der::kInteger || field[1] == 0 || field[1] >= 0x80) return false;
  const std::size_t n = field[1];
  if (n + 4 > item.length) return false;
  if (held < header + 2 + n + 2) {
    more = true;
    return false;
  }
  const unsigned char* time = field + 2 + n;
  return (time[0] == der::kUtcTime && time[1] == 13) ||
         (time[0] == der::kGeneralizedTime && time[1] == 15);
}

// A window over a list's content from an offset on: all of it when it lies in memory,
// or what a source has given.
class Window {
 public:
  Window(const unsigned char* bytes, std::size_t size, std::size_t from)
      : at(bytes + from), end(bytes + size), offset(from), size_(size) {}
  Window(ListSource& source, std::size_t size, std::size_t from)
      : offset(from), size_(size), source_(&source) {}

  // True when the window holds the rest of the list.
  bool Last() const { return offset + static_cast<std::size_t>(end - at) == size_; }
  // Moves the window's start to p, inside it.
  void Advance(const unsigned char* p) {
    offset += static_cast<std::size_t>(p - at);
    at = p;
  }
  // Makes the window hold at least want octets from at, or the rest of the list; false
  // when it held the rest already.
  bool Grow(std::size_t want) {
    if (source_ == nullptr || Last()) return false;
    const auto held = static_cast<std::size_t>(end - at);
    return source_->More(at, end, want > held ? want - held : 1);
  }

  const unsigned char* at = nullptr;
  const unsigned char* end = nullptr;
  std::size_t offset;  // of at, in the list's content

 private:
  std::size_t size_;
  ListSource* source_ = nullptr;
};

// An entry a thread decoded for its part, kept until the part is known to be of the list.
struct Kept {
  std::vector<unsigned char> serial;
  RawEntry entry;
  EntryFacts facts;
};

// One walk of the entries, from a start to the first entry that starts at or after limit
// (or the list's end).
class Walk {
 public:
  explicit Walk(const ScanSerials& serials) : serials_(serials) {}

  // Walks from the window's start; each entry decoded goes to sink, or into kept when
  // sink is null (false once kept holds kKeptLimit). Throws what EntryReader throws.
  bool Run(Window& window, std::size_t limit, const ScanSink* sink, std::vector<Kept>* kept) {
    for (;;) {
      if (window.offset >= limit || (window.at == window.end && window.Last())) return true;
      // The entries the scan takes by itself, as long as they start before limit.
      const unsigned char* p = window.at;
      const unsigned char* const end = window.end;
      const auto room = static_cast<std::size_t>(end - p);
      const unsigned char* const bound =
          limit - window.offset < room ? p + (limit - window.offset) : end;
      const unsigned char* next = nullptr;
      int taken = 0;
      while (p < bound && LookAt(p, end, serials_, next) == Look::kTaken) {
        p = next;
        ++taken;
      }
      count_ += taken;
      window.Advance(p);
      if (p >= bound) {
        if (p == end && !window.Last() && !window.Grow(kLongestHeader)) {
          throw std::logic_error("a list's source ended before the list");
        }
        continue;
      }
      // EntryReader reads it: the whole item in the window, or when its header is not
      // canonical (its size unknown) all that is left of the list, as its own windows do.
      if (!window.Last()) {
        der::Tlv item;
        const auto held = static_cast<std::size_t>(end - p);
        std::size_t want = 0;
        if (der::ReadTlvHeader(p, end, item)) {
          if (item.length > static_cast<std::size_t>(end - item.content)) {
            want = static_cast<std::size_t>(item.content - p) + item.length;
          }
        } else {
          want = held >= kLongestHeader ? SIZE_MAX : kLongestHeader;
        }
        if (want != 0 && window.Grow(want)) continue;
      }
      if (!Decode(window, sink, kept)) return false;
    }
  }

  int Count() const { return count_; }

 private:
  bool Decode(Window& window, const ScanSink* sink, std::vector<Kept>* kept) {
    if (!reader_) reader_ = std::make_unique<EntryReader>(nullptr, 0, EntryReader::Mode::kRaw);
    reader_->Seek(window.at, window.end, count_);
    RawEntry entry;
    EntryFacts facts;
    if (!reader_->NextRaw(entry, facts)) return true;  // nothing left
    ++count_;
    window.Advance(reader_->Position());
    if (!facts.has_issuer && !facts.unknown_critical &&
        !serials_.Holds(entry.serial, entry.serial_size)) {
      return true;
    }
    if (sink != nullptr) {
      (*sink)(entry, facts);
      return true;
    }
    if (kept->size() == kKeptLimit) return false;
    kept->push_back(Kept{std::vector<unsigned char>(entry.serial, entry.serial + entry.serial_size),
                         entry, std::move(facts)});
    return true;
  }

  const ScanSerials& serials_;
  int count_ = 0;
  std::unique_ptr<EntryReader> reader_;  // made for the first entry it reads
};

// What one thread found in its part.
struct Part {
  std::size_t begin = 0;  // the nominal part [begin, end) of the list
  std::size_t end = 0;
  bool walked = false;    // it found an entry to start at and walked to its limit
  std::size_t start = 0;  // where its walk started
  std::size_t stop = 0;   // the first entry start at or after end, or the list's end
  int count = 0;
  std::vector<Kept> kept;
  std::exception_ptr error;  // other than a refusal of the list
};

// Moves the window to the first place at or after its start, before limit, that looks
// like an entry's start; false when there is none.
bool FindStart(Window& window, std::size_t limit) {
  for (;;) {
    if (window.offset >= limit) return false;
    const unsigned char* p = window.at;
    const unsigned char* const end = window.end;
    const auto room = static_cast<std::size_t>(end - p);
    const unsigned char* const bound =
        limit - window.offset < room ? p + (limit - window.offset) : end;
    bool need_more = false;
    while (p < bound) {
      const void* found = std::memchr(p, der::kSequence, static_cast<std::size_t>(bound - p));
      if (found == nullptr) {
        p = bound;
        break;
      }
      p = static_cast<const unsigned char*>(found);
      bool more = false;
      if (LooksLikeEntry(p, end, more)) {
        window.Advance(p);
        return true;
      }
      if (more && !window.Last()) {
        need_more = true;
        break;
      }
      ++p;
    }
    window.Advance(p);
    if (!need_more && p != end) return false;  // the limit lies inside the window
    if (!window.Grow(need_more ? kEntryStart : kLongestHeader)) return false;
  }
}

// The window a scan of input starts with at offset from: over the bytes in memory, or
// over source (made here when null, and then kept in owned).
Window WindowOf(const ScanInput& input, std::size_t from, ListSource* source) {
  if (source != nullptr) return Window(*source, input.size, from);
  return Window(input.bytes, input.size, from);
}

// Walks part (the first one from the list's start, any other from the first entry it
// recognises), keeping what it decodes; never throws. source gives its bytes (null: they
// lie in memory). Made before the threads start, the part's sources and what they hold
// ask nothing of the memory allocator on the threads.
void ScanPart(const ScanInput& input, const ScanSerials& serials, bool first, ListSource* source,
              Part& part) {
  try {
    Window window = WindowOf(input, part.begin, source);
    if (!first && !FindStart(window, part.end)) return;
    part.start = window.offset;
    Walk walk(serials);
    if (!walk.Run(window, part.end, nullptr, &part.kept)) return;
    part.stop = window.offset;
    part.count = walk.Count();
    part.walked = true;
  } catch (const OstrelException&) {
    // Refused: told again, from the right entry, by the scan on one thread.
    part.walked = false;
  } catch (...) {
    part.error = std::current_exception();
  }
}

int ScanOnOneThread(const ScanInput& input, const ScanSerials& serials, const ScanSink& sink) {
  std::unique_ptr<ListSource> owned;
  ListSource* source = input.whole_source;
  if (source == nullptr && input.bytes == nullptr) {
    owned = input.source(0);
    source = owned.get();
  }
  Window window = WindowOf(input, 0, source);
  Walk walk(serials);
  walk.Run(window, input.size, &sink, nullptr);
  return walk.Count();
}

}  // namespace

void ScanSerials::Add(const unsigned char* bytes, std::size_t length, bool negative) {
  // No INTEGER's magnitude has leading zero octets, and none is a negative zero.
  if (length == 0 || (length > 1 && bytes[0] == 0) || (negative && bytes[0] == 0)) return;
  std::string content;
  if (!negative) {
    if ((bytes[0] & 0x80) != 0) content.push_back('\0');
    content.append(reinterpret_cast<const char*>(bytes), length);
  } else {
    // The two's complement of the magnitude, one octet wider, then without needless
    // sign octets.
    std::vector<unsigned char> value(1, 0);
    value.insert(value.end(), bytes, bytes + length);
    unsigned carry = 1;
    for (std::size_t i = value.size(); i-- > 0;) {
      const unsigned sum = static_cast<unsigned char>(~value[i]) + carry;
      value[i] = static_cast<unsigned char>(sum);
      carry = sum >> 8;
    }
    std::size_t skip = 0;
    while (skip + 1 < value.size() && value[skip] == 0xFF && (value[skip + 1] & 0x80) != 0) ++skip;
    content.assign(reinterpret_cast<const char*>(value.data()) + skip, value.size() - skip);
  }
  const auto at = std::lower_bound(contents_.begin(), contents_.end(), content);
  if (at != contents_.end() && *at == content) return;
  const std::size_t size = content.size();
  const auto last = static_cast<unsigned char>(content.back());
  contents_.insert(at, std::move(content));
  ++count_;
  if (size < kShort) {
    short_lengths_[size >> 6] |= std::uint64_t{1} << (size & 63);
  } else {
    long_ = true;
  }
  ends_[last >> 6] |= std::uint64_t{1} << (last & 63);
}

bool ScanSerials::Search(const unsigned char* content, std::size_t size) const {
  const auto before = [&](const std::string& held) {
    const int order = std::memcmp(held.data(), content, std::min(held.size(), size));
    return order != 0 ? order < 0 : held.size() < size;
  };
  std::size_t low = 0;
  std::size_t high = contents_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (before(contents_[middle])) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < contents_.size() && contents_[low].size() == size &&
         std::memcmp(contents_[low].data(), content, size) == 0;
}

int ScanEntries(const ScanInput& input, const ScanSerials& serials, const ScanSink& sink) {
  const std::size_t threads = input.threads > 0 ? static_cast<std::size_t>(input.threads)
                                                : ThreadsFor(input.size, kPartSize);
  if (threads <= 1 || input.whole_source != nullptr) return ScanOnOneThread(input, serials, sink);

  std::vector<Part> parts(threads);
  std::vector<std::unique_ptr<ListSource>> sources(threads);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].begin = input.size / parts.size() * i;
    parts[i].end = i + 1 == parts.size() ? input.size : input.size / parts.size() * (i + 1);
    parts[i].kept.reserve(16);
    if (input.bytes == nullptr) sources[i] = input.source(parts[i].begin);
  }
  RunOnThreads(parts.size(), [&](std::size_t i) {
    ScanPart(input, serials, i == 0, sources[i].get(), parts[i]);
  });
  for (const Part& part : parts) {
    if (part.error) std::rethrow_exception(part.error);
  }
  // Each part counts only when its walk starts where the one before stopped: from the
  // list's first entry on, the walks are then one walk of the whole list.
  bool joined = true;
  std::size_t at = 0;
  for (const Part& part : parts) {
    joined = joined && part.walked && part.start == at;
    at = part.stop;
  }
  if (!joined || at != input.size) return ScanOnOneThread(input, serials, sink);
  int count = 0;
  for (Part& part : parts) {
    for (Kept& kept : part.kept) {
      kept.entry.serial = kept.serial.data();
      sink(kept.entry, kept.facts);
    }
    count += part.count;
  }
  return count;
}

// --- HashingSource -------------------------------------------------------------------

struct HashingSource::Shared {
  static constexpr std::size_t kSlots = 4;
  struct Slot {
    std::vector<unsigned char> bytes;
    bool hashing = false;
  };
  struct Job {
    std::size_t slot;
    std::size_t offset;
    std::size_t size;
  };

  std::function<bool(const unsigned char*, std::size_t)> update;
  std::mutex mutex;
  std::condition_variable changed;
  Slot slots[kSlots];
  std::deque<Job> jobs;
  bool closed = false;
  bool failed = false;
  std::size_t current = kSlots;  // the slot of the reader's window; none at first
  std::thread thread;

  void Hash() {
    for (;;) {
      Job job{};
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !jobs.empty() || closed; });
        if (jobs.empty()) return;
        job = jobs.front();
        jobs.pop_front();
      }
      const bool ok = !failed && update(slots[job.slot].bytes.data() + job.offset, job.size);
      const std::lock_guard<std::mutex> lock(mutex);
      failed = failed || !ok;
      slots[job.slot].hashing = false;
      changed.notify_all();
    }
  }

  void Close() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
};

HashingSource::HashingSource(ListSource& inner,
                             std::function<bool(const unsigned char*, std::size_t)> update,
                             ListDigest* digest)
    : inner_(inner), digest_(digest), shared_(std::make_unique<Shared>()) {
  shared_->update = std::move(update);
  shared_->thread = std::thread([shared = shared_.get()] { shared->Hash(); });
}

HashingSource::~HashingSource() { shared_->Close(); }

bool HashingSource::More(const unsigned char*& at, const unsigned char*& end, std::size_t want) {
  if (ended_) return false;
  // The inner source's next bytes, none of its window kept.
  const unsigned char* inner_at = inner_end_;
  const unsigned char* inner_end = inner_end_;
  if (!inner_.More(inner_at, inner_end, want)) {
    ended_ = true;
    return false;
  }
  inner_end_ = inner_end;
  Shared& shared = *shared_;
  const std::size_t next = (shared.current + 1) % Shared::kSlots;
  Shared::Slot& slot = shared.slots[next];
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.changed.wait(lock, [&] { return !slot.hashing; });
  }
  const std::size_t kept = at == nullptr ? 0 : static_cast<std::size_t>(end - at);
  const auto added = static_cast<std::size_t>(inner_end - inner_at);
  if (slot.bytes.size() < kept + added) slot.bytes.resize(kept + added);
  if (kept != 0) std::memcpy(slot.bytes.data(), at, kept);
  std::memcpy(slot.bytes.data() + kept, inner_at, added);
  if (digest_ != nullptr) digest_->Update(slot.bytes.data() + kept, added);
  {
    const std::lock_guard<std::mutex> lock(shared.mutex);
    slot.hashing = true;
    shared.jobs.push_back(Shared::Job{next, kept, added});
  }
  shared.changed.notify_all();
  shared.current = next;
  at = slot.bytes.data();
  end = at + kept + added;
  return true;
}

bool HashingSource::Finish() {
  shared_->Close();
  return !shared_->failed;
}

}  // namespace crl_reader
}  // namespace ostrel
