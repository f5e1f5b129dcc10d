// SerialIndex: linear probing over a power-of-two table of (hash, key, entry) slots, at
// most three quarters full; deletion shifts the following slots back, so no tombstones.

#include <cstring>
#include <stdexcept>

#include "OstrelSDK/Common/Revocation.h"

namespace OstrelSDK {
namespace Common {
namespace internal {
namespace {

// A 64-bit hash of the text, eight bytes a step, with a final mix so that the low bits
// (the table position) depend on every byte.
std::uint64_t Hash(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = text.size() * kMul;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  }
  if (i < text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, text.size() - i);
    h = (h ^ word) * kMul;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

}  // namespace

X509CRLEntry* SerialIndex::Find(std::string_view key) const {
  if (slots.empty()) return nullptr;
  const std::uint64_t hash = Hash(key);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.key == nullptr) return nullptr;
    if (slot.hash == hash && *slot.key == key) return slot.value;
  }
}

std::pair<X509CRLEntry*, bool> SerialIndex::Insert(const std::string* key, X509CRLEntry* value) {
  if ((count + 1) * 4 > slots.size() * 3) Grow();
  const std::uint64_t hash = Hash(*key);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.key == nullptr) {
      slot = Slot{hash, key, value};
      ++count;
      return {value, true};
    }
    if (slot.hash == hash && *slot.key == *key) return {slot.value, false};
  }
}

void SerialIndex::Erase(std::string_view key) {
  if (slots.empty()) return;
  const std::uint64_t hash = Hash(key);
  const std::size_t mask = slots.size() - 1;
  std::size_t i = hash & mask;
  while (true) {
    if (slots[i].key == nullptr) return;
    if (slots[i].hash == hash && *slots[i].key == key) break;
    i = (i + 1) & mask;
  }
  // Moves back each following slot whose home position does not lie after the gap.
  slots[i].key = nullptr;
  --count;
  for (std::size_t j = (i + 1) & mask; slots[j].key != nullptr; j = (j + 1) & mask) {
    const std::size_t home = slots[j].hash & mask;
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots[i] = slots[j];
    slots[j].key = nullptr;
    i = j;
  }
}

void SerialIndex::Clear() {
  slots.clear();
  slots.shrink_to_fit();
  count = 0;
}

void SerialIndex::Reserve(std::size_t count) {
  if (count > slots.max_size() / 4 * 3) throw std::length_error("SerialIndex::Reserve");
  std::size_t size = slots.empty() ? 16 : slots.size();
  while (size / 4 * 3 < count) size *= 2;
  if (size > slots.size()) Rehash(size);
}

void SerialIndex::Grow() { Rehash(slots.empty() ? 16 : slots.size() * 2); }

void SerialIndex::Rehash(std::size_t size) {
  std::vector<Slot> old(size, Slot{0, nullptr, nullptr});
  old.swap(slots);
  const std::size_t mask = slots.size() - 1;
  count = 0;
  for (const Slot& slot : old) {
    if (slot.key == nullptr) continue;
    std::size_t i = slot.hash & mask;
    while (slots[i].key != nullptr) i = (i + 1) & mask;
    slots[i] = slot;
    ++count;
  }
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
