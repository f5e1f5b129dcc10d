// Revocation stores against OpenSSL's X509_CRL: load time (and per entry) of serials in
// random order and in ascending order, load followed by a first walk over every entry, lookup time
// per serial text (hits in normal form, hits pasted as lower-case colon-separated text, misses),
// heap bytes per entry and the heap's peak during a load. Every lookup benchmark checks its hit
// count once before it counts, every load benchmark its order and every walk the serial bytes it
// saw.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/compact_store.h"
#include "crlindex/crl_index_file.h"
#include "crlindex/page_allocator.h"
#include "ratio_reporter.h"

// Heap accounting: every block from operator new (the library's containers) and from
// OpenSSL's allocator, by its usable size, with the most held at once since the last
// reset. The benchmarks run on one thread.
namespace heap {

std::size_t held = 0;
std::size_t peak = 0;

__attribute__((noinline)) void* Take(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) {
    held += malloc_usable_size(p);
    if (held > peak) peak = held;
  }
  return p;
}

// Not inlined into the replacement operator delete, where the compiler would take the
// free for one of a block from operator new.
__attribute__((noinline)) void Give(void* p) {
  if (p == nullptr) return;
  held -= malloc_usable_size(p);
  std::free(p);
}

void* Resize(void* p, std::size_t n) {
  if (p == nullptr) return Take(n);
  const std::size_t old = malloc_usable_size(p);
  void* q = std::realloc(p, n == 0 ? 1 : n);
  if (q == nullptr) return nullptr;
  held = held - old + malloc_usable_size(q);
  if (held > peak) peak = held;
  return q;
}

__attribute__((noinline)) void* TakeAligned(std::size_t n, std::size_t align) {
  void* p = std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p != nullptr) {
    held += malloc_usable_size(p);
    if (held > peak) peak = held;
  }
  return p;
}

void ResetPeak() { peak = held; }

}  // namespace heap

void* operator new(std::size_t n) {
  void* p = heap::Take(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { heap::Give(p); }
void operator delete[](void* p) noexcept { heap::Give(p); }
void operator delete(void* p, std::size_t) noexcept { heap::Give(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::Give(p); }
void* operator new(std::size_t n, std::align_val_t align) {
  void* p = heap::TakeAligned(n == 0 ? 1 : n, static_cast<std::size_t>(align));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p, std::align_val_t) noexcept { heap::Give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { heap::Give(p); }

namespace {

void* OpenSslMalloc(std::size_t n, const char*, int) { return heap::Take(n); }
void* OpenSslRealloc(void* p, std::size_t n, const char*, int) { return heap::Resize(p, n); }
void OpenSslFree(void* p, const char*, int) { heap::Give(p); }

using ostrel::crlindex::CompactX509CRLEntries;
using OstrelSDK::Common::BufferedX509CRLEntries;
using OstrelSDK::Common::Coding;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::MapX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

constexpr std::size_t kQueries = 4096;
constexpr std::time_t kRevoked = 1700000000;

struct Data {
  std::vector<std::array<unsigned char, 16>> raw;
  std::vector<X509CRLEntry> entries;
  std::vector<std::string> hits;        // normal form
  std::vector<std::string> hits_colon;  // lower case, colons between bytes
  std::vector<std::string> misses;
};

std::string ColonLower(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i != 0) out += ':';
    for (std::size_t j = i; j < i + 2; ++j) {
      out += static_cast<char>(hex[j] >= 'A' && hex[j] <= 'F' ? hex[j] + 0x20 : hex[j]);
    }
  }
  return out;
}

// n random serials, in random order or (in_order) ascending, as a CRL sorted by its
// issuer lists them.
std::shared_ptr<const Data> MakeData(std::size_t n, bool in_order = false) {
  auto data = std::make_shared<Data>();
  std::mt19937_64 rng(n);
  data->raw.resize(n);
  data->entries.reserve(n);
  Date date;
  date.SetDate(static_cast<long long>(kRevoked));
  for (auto& serial : data->raw) {
    for (auto& b : serial) b = static_cast<unsigned char>(rng());
    serial[0] |= 0x01;   // no leading zero byte: OpenSSL's integers from text drop those
    serial[15] |= 0x01;  // odd last byte: never the same as a miss below
  }
  // Bytes in order are hex texts of one length in order.
  if (in_order) std::sort(data->raw.begin(), data->raw.end());
  for (const auto& serial : data->raw) {
    X509CRLEntry e;
    e.serialNumber = Coding::HEX.Encode(std::vector<unsigned char>(serial.begin(), serial.end()));
    e.revocationDate = date;
    e.reasonCode = 1;
    data->entries.push_back(std::move(e));
  }
  for (std::size_t q = 0; q < kQueries; ++q) {
    const std::string& s = data->entries[rng() % n].serialNumber;
    data->hits.push_back(s);
    data->hits_colon.push_back(ColonLower(s));
    // A random serial that is not stored (the even last byte is never stored), spread
    // over the whole range like the stored ones.
    std::vector<unsigned char> miss(16);
    for (auto& b : miss) b = static_cast<unsigned char>(rng());
    miss[15] &= 0xFE;
    data->misses.push_back(Coding::HEX.Encode(miss));
  }
  return data;
}

// OpenSSL's CRL holding the same serials and dates, sorted as a CRL module leaves it.
struct CrlDeleter {
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using CrlPtr = std::unique_ptr<X509_CRL, CrlDeleter>;

CrlPtr LoadOpenSsl(const Data& data) {
  CrlPtr crl(X509_CRL_new());
  ASN1_TIME* when = ASN1_TIME_set(nullptr, kRevoked);
  for (const auto& serial : data.raw) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_STRING_set(number, serial.data(), static_cast<int>(serial.size()));
    X509_REVOKED_set_serialNumber(revoked, number);
    X509_REVOKED_set_revocationDate(revoked, when);
    ASN1_INTEGER_free(number);
    X509_CRL_add0_revoked(crl.get(), revoked);
  }
  ASN1_TIME_free(when);
  X509_CRL_sort(crl.get());
  return crl;
}

// A user's lookup through OpenSSL: the pasted text to an ASN1_INTEGER, then the search.
bool FindOpenSsl(X509_CRL* crl, const std::string& text) {
  char hex[128];
  std::size_t n = 0;
  for (char c : text) {
    if (c != ':' && n + 1 < sizeof hex) hex[n++] = c;
  }
  hex[n] = '\0';
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, hex);
  ASN1_INTEGER* number = BN_to_ASN1_INTEGER(bn, nullptr);
  X509_REVOKED* revoked = nullptr;
  const int found = X509_CRL_get0_by_serial(crl, &revoked, number);
  ASN1_INTEGER_free(number);
  BN_free(bn);
  return found == 1;
}

// Add for every entry, then AddFinal; with the count given first where the store takes
// it, as a CRL module does.
template <typename Store, bool kHint = true>
std::unique_ptr<Store> LoadStore(const Data& data) {
  auto store = std::make_unique<Store>();
  if constexpr (kHint) store->Reserve(data.entries.size());
  for (const auto& e : data.entries) store->Add(e);
  store->AddFinal();
  return store;
}

// A load of the sorted store, then one walk over its entries.
std::unique_ptr<SortedX509CRLEntries> LoadAndWalkSorted(const Data& data) {
  auto store = LoadStore<SortedX509CRLEntries>(data);
  std::size_t count = 0;
  for (auto it = store->GetBegin(); it != store->GetEnd(); ++it) ++count;
  benchmark::DoNotOptimize(count);
  return store;
}

// True when the sorted store walks its entries in ascending order of serial text.
bool InOrder(const SortedX509CRLEntries& store, std::size_t n) {
  std::size_t count = 0;
  for (auto it = store.GetBegin(); it != store.GetEnd(); ++it, ++count) {
    if (it != store.GetBegin() && *it < *(it - 1)) return false;
  }
  return count == n;
}

// Heap bytes in use, large (mmapped) blocks included, and the compact store's own
// mappings.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + ostrel::crlindex::internal::MappedBytes();
}

// Heap bytes per entry that a load leaves held (as malloc counts them) and, by the
// accounting above, the most it held at once on the way and at the end.
struct HeapUse {
  double held;
  double peak;
  double final;
};

template <typename Load>
HeapUse HeapPerEntry(const Data& data, Load load) {
  const double n = static_cast<double>(data.raw.size());
  const std::size_t before = HeapInUse();
  const std::size_t counted_before = heap::held;
  const std::size_t mapped_before = ostrel::crlindex::internal::MappedBytes();
  heap::ResetPeak();
  ostrel::crlindex::internal::ResetMappedPeak();
  const auto held = load(data);
  const std::size_t after = HeapInUse();
  benchmark::DoNotOptimize(held.get());
  // The compact store's mappings count beside the blocks; the two peaks are added, which
  // may count a little more than was held at once, never less.
  const std::size_t mapped_peak = ostrel::crlindex::internal::MappedPeak() - mapped_before;
  const std::size_t mapped = ostrel::crlindex::internal::MappedBytes() - mapped_before;
  return {static_cast<double>(after - before) / n,
          static_cast<double>(heap::peak - counted_before + mapped_peak) / n,
          static_cast<double>(heap::held - counted_before + mapped) / n};
}

// Between loads, the heap is either left as the last load's teardown left it (its
// freed blocks are merged at the next large allocation, inside the next load), or given
// back to the system, so that each load starts as in a new process.
enum class Heap { kReused, kFresh };

void BetweenLoads(Heap heap) {
  if (heap == Heap::kFresh) malloc_trim(0);
}

// Before the first timed load: the same state as before each later one, not whatever the
// benchmark before left. load makes and drops one store of the kind measured.
template <typename Load>
void BeforeFirstLoad(Heap heap, const Load& load) {
  if (heap == Heap::kReused) load();
  BetweenLoads(heap);
}

void Register(const std::string& name, std::size_t n,
              const std::function<void(benchmark::State&)>& fn, bool load) {
  auto* b = benchmark::RegisterBenchmark((name + "/" + std::to_string(n)).c_str(), fn);
  b->UseRealTime();
  if (load) {
    b->Iterations(n > 200000 ? 3 : 10)->Unit(benchmark::kMillisecond);
  }
}

// The serial bytes of every entry, walked from GetBegin to GetEnd (OpenSSL's: in the
// order of its list), as a caller listing the entries does.
std::size_t SerialBytes(const SortedX509CRLEntries& store) {
  std::size_t bytes = 0;
  for (auto it = store.GetBegin(); it != store.GetEnd(); ++it) bytes += it->serialNumber.size();
  return bytes;
}

std::size_t SerialBytes(const MapX509CRLEntries& store) {
  std::size_t bytes = 0;
  for (auto it = store.GetBegin(); it != store.GetEnd(); ++it) {
    bytes += it->second.serialNumber.size();
  }
  return bytes;
}

std::size_t SerialBytes(X509_CRL& crl) {
  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(&crl);
  std::size_t bytes = 0;
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    // Two hex digits for each byte of the integer.
    bytes += 2 * static_cast<std::size_t>(ASN1_STRING_length(
                     X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i))));
  }
  return bytes;
}

std::size_t SerialBytes(const Data& data) {
  std::size_t bytes = 0;
  for (const auto& e : data.entries) bytes += e.serialNumber.size();
  return bytes;
}

// The compact store walks in ascending order of (sign, length, bytes); the data's serials
// are all positive and of one length.
bool InOrder(const CompactX509CRLEntries& store, std::size_t n) {
  std::vector<unsigned char> last;
  bool ordered = true;
  std::size_t count = 0;
  store.ForEach([&](const ostrel::crlindex::SerialKey& key, const ostrel::crlindex::RawEntry&) {
    std::vector<unsigned char> bytes(key.bytes, key.bytes + key.length);
    if (count++ != 0 && !(last < bytes)) ordered = false;
    last.swap(bytes);
  });
  return ordered && count == n;
}

// Two hex digits per serial byte, as the text the other stores hold.
std::size_t SerialBytes(const CompactX509CRLEntries& store) {
  std::size_t bytes = 0;
  store.ForEach([&](const ostrel::crlindex::SerialKey& key, const ostrel::crlindex::RawEntry&) {
    bytes += 2 * key.length + (key.negative ? 1 : 0);
  });
  return bytes;
}

// Where the benchmark keeps the index file of n entries (removed at exit).
std::string IndexPath(std::size_t n) {
  static std::vector<std::string> made;
  static const struct Remover {
    ~Remover() {
      for (const std::string& path : made) std::remove(path.c_str());
    }
  } remover;
  const char* dir = std::getenv("TMPDIR");
  made.push_back(std::string(dir != nullptr ? dir : "/tmp") + "/crl_benchmark_" +
                 std::to_string(::getpid()) + "_" + std::to_string(n) + ".idx");
  return made.back();
}

// The tool's load of the compact store: serial bytes and seconds straight from the list,
// no text or Date made.
std::unique_ptr<CompactX509CRLEntries> LoadCompactRaw(const Data& data) {
  auto store = std::make_unique<CompactX509CRLEntries>();
  store->Reserve(data.raw.size(), 16);
  for (const auto& serial : data.raw) {
    store->AddRaw(serial.data(), serial.size(), false, kRevoked, 1, 0);
  }
  store->AddFinal();
  return store;
}

// A map, and OpenSSL's list after X509_CRL_sort, are in order by what they are.
bool InOrder(const MapX509CRLEntries&, std::size_t) { return true; }
bool InOrder(const X509_CRL&, std::size_t) { return true; }

// A load, timed from nothing to the result held, and with kWalk the first walk over
// everything it holds: the cost of a caller that lists the entries once loaded. The
// result's order is checked untimed.
template <bool kWalk, typename Load>
void RegisterTimedLoad(const std::string& name, std::size_t n, std::shared_ptr<const Data> data,
                       Heap heap, Load load) {
  Register(
      name, n,
      [data, n, heap, load](benchmark::State& state) {
        const std::size_t expected_bytes = SerialBytes(*data);
        BeforeFirstLoad(heap, [&] { load(*data); });
        for (auto _ : state) {
          auto held = load(*data);
          std::size_t bytes = expected_bytes;
          if constexpr (kWalk) bytes = SerialBytes(*held);
          benchmark::DoNotOptimize(held.get());
          benchmark::DoNotOptimize(bytes);
          state.PauseTiming();
          if (bytes != expected_bytes) state.SkipWithError("walk missed entries");
          if (!InOrder(*held, n)) state.SkipWithError("not in order");
          held.reset();
          BetweenLoads(heap);
          state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
      },
      true);
}

// A load of a store: Add for every entry, then AddFinal.
template <typename Store, bool kHint = true, bool kWalk = false>
void RegisterLoad(const std::string& workload, const std::string& impl, std::size_t n,
                  std::shared_ptr<const Data> data, Heap heap) {
  RegisterTimedLoad<kWalk>(workload + "/" + impl, n, std::move(data), heap,
                           LoadStore<Store, kHint>);
}

// The floor under any load of the sorted store on this machine: the first write of as
// much fresh memory as the loaded store holds (one byte per page, which is what the
// kernel charges for), from a heap given back to the system each time.
void RegisterFirstWrite(std::size_t n, double bytes_per_entry) {
  const std::size_t bytes = static_cast<std::size_t>(bytes_per_entry * static_cast<double>(n));
  Register(
      "first_write_of_store_bytes/memory", n,
      [n, bytes](benchmark::State& state) {
        for (auto _ : state) {
          auto* block = static_cast<volatile char*>(std::malloc(bytes));
          if (block == nullptr) {
            state.SkipWithError("out of memory");
            return;
          }
          for (std::size_t at = 0; at < bytes; at += 4096) block[at] = 1;
          state.PauseTiming();
          std::free(const_cast<char*>(block));
          malloc_trim(0);
          state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
      },
      true);
}

// OpenSSL's CRL built from the same entries, then sorted.
template <bool kWalk = false>
void RegisterOpenSslLoad(const std::string& workload, std::size_t n,
                         std::shared_ptr<const Data> data, Heap heap) {
  RegisterTimedLoad<kWalk>(workload + "/openssl", n, std::move(data), heap, LoadOpenSsl);
}

// Lookups of one query set through one X509CRLEntries; expect_hits checked once.
void RegisterFind(const std::string& workload, const std::string& impl, std::size_t n,
                  std::shared_ptr<X509CRLEntries> store, const std::vector<std::string>* queries,
                  bool expect_hits, std::shared_ptr<const Data> data) {
  Register(
      workload + "/" + impl, n,
      [store, queries, expect_hits, data](benchmark::State& state) {
        std::size_t hits = 0;
        for (const auto& q : *queries) hits += store->Find(q).Empty() ? 0 : 1;
        if (hits != (expect_hits ? queries->size() : 0)) {
          state.SkipWithError("wrong answers");
          return;
        }
        std::size_t i = 0;
        for (auto _ : state) {
          X509CRLEntry e = store->Find((*queries)[i++ % queries->size()]);
          benchmark::DoNotOptimize(e);
        }
      },
      false);
}

void RegisterSize(std::size_t n) {
  const std::shared_ptr<const Data> data = MakeData(n);

  const HeapUse sorted_heap = HeapPerEntry(*data, LoadStore<SortedX509CRLEntries>);
  const HeapUse unhinted_heap = HeapPerEntry(*data, LoadStore<SortedX509CRLEntries, false>);
  const HeapUse walked_heap = HeapPerEntry(*data, LoadAndWalkSorted);
  const HeapUse map_heap = HeapPerEntry(*data, LoadStore<MapX509CRLEntries>);
  const HeapUse openssl_heap = HeapPerEntry(*data, LoadOpenSsl);
  const HeapUse compact_heap = HeapPerEntry(*data, LoadStore<CompactX509CRLEntries>);
  const HeapUse compact_raw_heap = HeapPerEntry(*data, LoadCompactRaw);
  std::printf(
      "heap bytes per entry at N=%zu: sorted %.1f, map %.1f, openssl %.1f, compact %.1f "
      "(raw load %.1f)\n",
      n, sorted_heap.held, map_heap.held, openssl_heap.held, compact_heap.held,
      compact_raw_heap.held);
  std::printf("  compact/sorted bytes per entry %.2fx, compact/openssl %.2fx\n",
              compact_heap.final / sorted_heap.final, compact_heap.final / openssl_heap.final);
  const struct {
    const char* name;
    const HeapUse& use;
  } peaks[] = {{"sorted", sorted_heap},
               {"sorted without Reserve", unhinted_heap},
               {"sorted, then walked", walked_heap},
               {"map", map_heap},
               {"openssl", openssl_heap},
               {"compact", compact_heap},
               {"compact, raw load", compact_raw_heap}};
  for (const auto& p : peaks) {
    std::printf("  %-22s load peak %.1f, final %.1f bytes per entry (peak %.2fx final)\n", p.name,
                p.use.peak, p.use.final, p.use.peak / p.use.final);
  }

  for (const auto& [workload, heap] :
       {std::pair{"load", Heap::kReused}, std::pair{"load_fresh_heap", Heap::kFresh}}) {
    RegisterLoad<SortedX509CRLEntries>(workload, "sorted", n, data, heap);
    RegisterLoad<MapX509CRLEntries>(workload, "map", n, data, heap);
    RegisterOpenSslLoad(workload, n, data, heap);
    RegisterLoad<CompactX509CRLEntries>(workload, "compact", n, data, heap);
    RegisterTimedLoad<false>(std::string(workload) + "/compact_raw", n, data, heap, LoadCompactRaw);
  }
  RegisterLoad<SortedX509CRLEntries, false>("load_without_reserve", "sorted", n, data,
                                            Heap::kReused);
  {
    const std::shared_ptr<const Data> in_order = MakeData(n, true);
    RegisterLoad<SortedX509CRLEntries>("load_in_order", "sorted", n, in_order, Heap::kReused);
    RegisterLoad<MapX509CRLEntries>("load_in_order", "map", n, in_order, Heap::kReused);
    RegisterOpenSslLoad("load_in_order", n, in_order, Heap::kReused);
    RegisterLoad<CompactX509CRLEntries>("load_in_order", "compact", n, in_order, Heap::kReused);
    RegisterTimedLoad<false>("load_in_order/compact_raw", n, in_order, Heap::kReused,
                             LoadCompactRaw);
  }
  for (const auto& [workload, heap] : {std::pair{"load_then_iterate", Heap::kReused},
                                       std::pair{"load_then_iterate_fresh_heap", Heap::kFresh}}) {
    RegisterLoad<SortedX509CRLEntries, true, true>(workload, "sorted", n, data, heap);
    RegisterLoad<MapX509CRLEntries, true, true>(workload, "map", n, data, heap);
    RegisterOpenSslLoad<true>(workload, n, data, heap);
    RegisterLoad<CompactX509CRLEntries, true, true>(workload, "compact", n, data, heap);
  }
  RegisterFirstWrite(n, sorted_heap.final);

  const std::shared_ptr<X509CRLEntries> sorted = LoadStore<SortedX509CRLEntries>(*data);
  const std::shared_ptr<X509CRLEntries> map = LoadStore<MapX509CRLEntries>(*data);
  const std::shared_ptr<X509_CRL> crl = LoadOpenSsl(*data);
  const std::shared_ptr<CompactX509CRLEntries> compact = LoadStore<CompactX509CRLEntries>(*data);
  // The same entries saved as an index file: opening it (mapping and checking it whole)
  // stands beside the loads, and its mapped section beside the stores' lookups.
  const std::string index_path = IndexPath(n);
  ostrel::crlindex::WriteCrlIndex(index_path, ostrel::crlindex::CrlIndexInfo(),
                                  {{{}, compact.get()}});
  Register(
      "load/index_open", n,
      [index_path, n](benchmark::State& state) {
        for (auto _ : state) {
          ostrel::crlindex::CrlIndexFile index(index_path);
          benchmark::DoNotOptimize(index.EntryCount());
          state.PauseTiming();
          if (index.EntryCount() != n) state.SkipWithError("entries missing");
          state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
      },
      true);
  const auto index_file = std::make_shared<ostrel::crlindex::CrlIndexFile>(index_path);
  const std::shared_ptr<X509CRLEntries> mapped(index_file, &index_file->Section(0));
  const struct {
    const char* workload;
    const std::vector<std::string>* queries;
    bool hits;
  } sets[] = {{"find_hit", &data->hits, true},
              {"find_hit_colon", &data->hits_colon, true},
              {"find_miss", &data->misses, false}};
  for (const auto& set : sets) {
    RegisterFind(set.workload, "sorted", n, sorted, set.queries, set.hits, data);
    RegisterFind(set.workload, "map", n, map, set.queries, set.hits, data);
    RegisterFind(set.workload, "compact", n, compact, set.queries, set.hits, data);
    RegisterFind(set.workload, "index", n, mapped, set.queries, set.hits, data);
    const auto* queries = set.queries;
    const bool expect_hits = set.hits;
    Register(
        std::string(set.workload) + "/openssl", n,
        [crl, queries, expect_hits, data](benchmark::State& state) {
          std::size_t hits = 0;
          for (const auto& q : *queries) hits += FindOpenSsl(crl.get(), q) ? 1 : 0;
          if (hits != (expect_hits ? queries->size() : 0)) {
            state.SkipWithError("wrong answers");
            return;
          }
          std::size_t i = 0;
          for (auto _ : state) {
            benchmark::DoNotOptimize(FindOpenSsl(crl.get(), (*queries)[i++ % queries->size()]));
          }
        },
        false);
  }

  // The tool's lookup in the compact store: normal-form text to bytes, no entry made.
  for (const auto& set : {sets[0], sets[2]}) {
    const auto* queries = set.queries;
    const bool expect_hits = set.hits;
    Register(
        std::string(set.workload) + "/compact_raw", n,
        [compact, queries, expect_hits, data](benchmark::State& state) {
          std::size_t hits = 0;
          for (const auto& q : *queries) hits += compact->FindNormal(q).found ? 1 : 0;
          if (hits != (expect_hits ? queries->size() : 0)) {
            state.SkipWithError("wrong answers");
            return;
          }
          std::size_t i = 0;
          for (auto _ : state) {
            benchmark::DoNotOptimize(compact->FindNormal((*queries)[i++ % queries->size()]));
          }
        },
        false);
  }

  // Repeated hits: 512 distinct texts, all held by a buffer of 1024 answers.
  if (n == 100000) {
    static std::vector<std::string> repeated(data->hits.begin(), data->hits.begin() + 512);
    auto buffered = std::make_shared<BufferedX509CRLEntries>(sorted.get(), 1024);
    RegisterFind("find_repeated", "sorted", n, sorted, &repeated, true, data);
    RegisterFind("find_repeated", "buffered", n,
                 std::shared_ptr<X509CRLEntries>(buffered, buffered.get()), &repeated, true, data);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CRYPTO_set_mem_functions(OpenSslMalloc, OpenSslRealloc, OpenSslFree);
  RegisterSize(100000);
  RegisterSize(1000000);
  return ostrel_bench::RunWithRatios(argc, argv, "openssl");
}
