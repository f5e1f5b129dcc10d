// Base64Coding.

#include <new>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "coding/base64_kernels.h"
#include "coding/codec_sizes.h"
#include "frame/throw_if_null.h"

namespace OstrelSDK {
namespace Common {
namespace internal {

bool Base64EncodedSize(std::size_t n, int maxLineLen, std::size_t* size) {
  const std::size_t groups = n / 3 + (n % 3 != 0 ? 1 : 0);
  std::size_t total = 0;
  if (__builtin_mul_overflow(groups, std::size_t{4}, &total)) return false;
  if (maxLineLen > 0) {
    const std::size_t breaks = n / 3 / Base64GroupsPerLine(maxLineLen);
    std::size_t extra = 0;
    if (__builtin_mul_overflow(breaks, std::size_t{2}, &extra)) return false;
    if (__builtin_add_overflow(total, extra, &total)) return false;
  }
  *size = total;
  return true;
}

namespace {

// Sizes text for an output that will overwrite all of it; null, with text "", when that
// much cannot be had.
char* TryReserveText(std::string& text, std::size_t size) {
  if (size > text.max_size()) {
    text.clear();
    return nullptr;
  }
  try {
    ResizeForOverwrite(text, size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &text[0];
}

}  // namespace
}  // namespace internal

Base64Coding::Base64Coding(int maxLineLen) : maxLineLen(maxLineLen) {}
Base64Coding::Base64Coding(const Base64Coding& other) = default;
Base64Coding& Base64Coding::operator=(const Base64Coding& other) = default;
Base64Coding::~Base64Coding() = default;

void Base64Coding::SetMaxLineLen(int maxLineLen) { this->maxLineLen = maxLineLen; }
int Base64Coding::GetMaxLineLen() const { return maxLineLen; }

void Base64Coding::Encode(const std::vector<unsigned char>& bytes, std::string& text) const {
  if (bytes.empty()) {
    text.clear();
    return;
  }
  // The working buffer is text itself, sized once: it stays "" if that fails, and
  // nothing after the sizing can fail.
  std::size_t size = 0;
  char* buffer = nullptr;
  if (internal::Base64EncodedSize(bytes.size(), maxLineLen, &size)) {
    buffer = internal::TryReserveText(text, size);
  } else {
    text.clear();
  }
  internal::ThrowIfNull(buffer, OstrelException(OstrelException::ALLOCMEMORY));
  internal::Base64Encode(bytes.data(), bytes.size(), maxLineLen, buffer);
}

void Base64Coding::Decode(const std::string& text, std::vector<unsigned char>& bytes) const {
  if (text.empty()) {
    bytes.clear();
    return;
  }
  internal::ResizeForOverwrite(bytes, internal::Base64DecodeRoom(text.size()));
  const std::size_t produced = internal::Base64Decode(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), bytes.data());
  bytes.resize(produced);
}

std::string Base64Coding::Encode(const std::vector<unsigned char>& bytes) const {
  return BaseCoding::Encode(bytes);
}

std::vector<unsigned char> Base64Coding::Decode(const std::string& text) const {
  return BaseCoding::Decode(text);
}

}  // namespace Common
}  // namespace OstrelSDK
