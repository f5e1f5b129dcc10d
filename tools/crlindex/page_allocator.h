// Memory for the compact store's arrays: blocks aligned to cache lines, for the prefixes
// (a lookup prefetches the sixteen descendants four levels down, which then fill two
// whole lines) and the records; blocks of a large page or more mapped on their own,
// aligned to large pages and asked to be backed by them, so that the lookups' random
// reads do not miss the TLB at every step. The mappings are counted, for measurements.

#ifndef OSTREL_TOOLS_CRLINDEX_PAGE_ALLOCATOR_H_
#define OSTREL_TOOLS_CRLINDEX_PAGE_ALLOCATOR_H_

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

namespace ostrel {
namespace crlindex {
namespace internal {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Bytes rounded up to whole large pages.
inline std::size_t MappedSize(std::size_t bytes) {
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// Bytes the compact stores of the process hold in mappings of their own (their large
// arrays, which the heap's accounting does not see): now, and the most at once since the
// last ResetMappedPeak. For measurements.
std::size_t MappedBytes();
std::size_t MappedPeak();
void ResetMappedPeak();

// MappedSize(bytes) of memory aligned to a large page, mapped on its own and asked to be
// backed by large pages; throws std::bad_alloc when none is to be had.
void* MapLargePages(std::size_t bytes);
// Gives back what MapLargePages(bytes) gave.
void UnmapLargePages(void* block, std::size_t bytes) noexcept;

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
    return static_cast<T*>(MapLargePages(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) {
      ::operator delete(p, std::align_val_t(64));
    } else {
      UnmapLargePages(p, bytes);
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
  GrowingBytes(const GrowingBytes& other);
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
  ~GrowingBytes();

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
  [[gnu::noinline]] void SetCapacity(std::size_t capacity);

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a mapping of its own, not a heap block
};

// Bytes of memory a vector holds.
template <typename V>
std::size_t CapacityBytes(const V& v) {
  return v.capacity() * sizeof(typename V::value_type);
}

// Empties a vector and gives back its memory.
template <typename V>
void Release(V& v) {
  V().swap(v);
}

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_PAGE_ALLOCATOR_H_
