// BufferedX509CRLEntries: a bounded cache of answers in front of another store.

#include <new>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"

namespace OstrelSDK {
namespace Common {

BufferedX509CRLEntries::BufferedX509CRLEntries() : x509CRLEntries(nullptr), bufferSize(1024) {}
BufferedX509CRLEntries::BufferedX509CRLEntries(X509CRLEntries* x509CRLEntries, int bufferSize)
    : x509CRLEntries(x509CRLEntries), bufferSize(bufferSize) {}
BufferedX509CRLEntries::BufferedX509CRLEntries(const BufferedX509CRLEntries& other)
    : X509CRLEntries(other),
      x509CRLEntries(other.x509CRLEntries),
      buffer(other.buffer),
      bufferSize(other.bufferSize) {
  IndexAll();
}

BufferedX509CRLEntries::BufferedX509CRLEntries(BufferedX509CRLEntries&& other) noexcept = default;

BufferedX509CRLEntries& BufferedX509CRLEntries::operator=(const BufferedX509CRLEntries& other) {
  if (this != &other) {
    BufferedX509CRLEntries copy(other);
    *this = std::move(copy);
  }
  return *this;
}

BufferedX509CRLEntries& BufferedX509CRLEntries::operator=(BufferedX509CRLEntries&& other) noexcept =
    default;
BufferedX509CRLEntries::~BufferedX509CRLEntries() = default;

void BufferedX509CRLEntries::IndexAll() {
  index.Clear();
  for (auto& [key, entry] : buffer) index.Insert(&key, &entry);
}

X509CRLEntries* BufferedX509CRLEntries::Backing() const {
  if (x509CRLEntries == nullptr) {
    OstrelException e(OstrelException::NULLPOINTER);
    e.AppendDetail("BufferedX509CRLEntries has no backing store");
    throw e;
  }
  return x509CRLEntries;
}

X509CRLEntry BufferedX509CRLEntries::Find(const std::string& serial) {
  const X509CRLEntry* cached = index.Find(serial);
  if (cached != nullptr) return *cached;

  X509CRLEntry answer = Backing()->Find(serial);
  // bufferSize taken as unsigned, so a negative size is larger than any count.
  if (buffer.size() >= static_cast<unsigned int>(bufferSize)) {
    // Reached with an empty buffer when bufferSize is 0.
    // cppcheck-suppress oppositeInnerCondition
    if (buffer.empty()) {
      throw std::out_of_range("BufferedX509CRLEntries: buffer size 0 leaves no answer to evict");
    }
    index.Erase(buffer.begin()->first);
    buffer.erase(buffer.begin());
  }
  const auto it = buffer.emplace(serial, answer).first;
  try {
    index.Insert(&it->first, &it->second);
  } catch (const std::bad_alloc&) {
    buffer.erase(it);  // keep the cache and its index alike
    throw;
  }
  return answer;
}

void BufferedX509CRLEntries::Clear() { Backing()->Clear(); }

void BufferedX509CRLEntries::Add(const X509CRLEntry& entry) { Backing()->Add(entry); }

void BufferedX509CRLEntries::AddFinal() { Backing()->AddFinal(); }

X509CRLEntries* BufferedX509CRLEntries::GetX509CRLEntries() const { return x509CRLEntries; }

void BufferedX509CRLEntries::SetX509CRLEntries(X509CRLEntries* x509CRLEntries) {
  this->x509CRLEntries = x509CRLEntries;
}

int BufferedX509CRLEntries::GetBufferSize() const { return bufferSize; }

void BufferedX509CRLEntries::SetBufferSize(int bufferSize) { this->bufferSize = bufferSize; }

}  // namespace Common
}  // namespace OstrelSDK
