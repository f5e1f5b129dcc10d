// The compact store's large blocks and their count.

#include "crlindex/page_allocator.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ostrel {
namespace crlindex {
namespace internal {
namespace {

std::atomic<std::size_t> mapped_bytes{0};
std::atomic<std::size_t> mapped_peak{0};

void CountMapped(std::size_t added, std::size_t removed) {
  const std::size_t now = mapped_bytes.fetch_add(added, std::memory_order_relaxed) + added;
  mapped_bytes.fetch_sub(removed, std::memory_order_relaxed);
  std::size_t peak = mapped_peak.load(std::memory_order_relaxed);
  while (now > peak && !mapped_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::size_t MappedBytes() { return mapped_bytes.load(std::memory_order_relaxed); }
std::size_t MappedPeak() { return mapped_peak.load(std::memory_order_relaxed); }
void ResetMappedPeak() { mapped_peak.store(MappedBytes(), std::memory_order_relaxed); }

void* MapLargePages(std::size_t bytes) {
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
  return at + head;
}

void UnmapLargePages(void* block, std::size_t bytes) noexcept {
  ::munmap(block, MappedSize(bytes));
  CountMapped(0, MappedSize(bytes));
}

GrowingBytes::GrowingBytes(const GrowingBytes& other) {
  Reserve(other.size_);
  if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_);
  size_ = other.size_;
}

GrowingBytes::~GrowingBytes() {
  if (mapped_) {
    ::munmap(data_, capacity_);
    CountMapped(0, capacity_);
  } else {
    std::free(data_);
  }
}

void GrowingBytes::SetCapacity(std::size_t capacity) {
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

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel
