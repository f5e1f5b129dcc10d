// HexCoding.

#include <new>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "coding/codec_sizes.h"
#include "coding/hex_kernels.h"
#include "frame/messages.h"

namespace OstrelSDK {
namespace Common {
namespace internal {

bool HexEncodedSize(std::size_t n, char seperator, int maxLineByte, std::size_t* size) {
  if (n == 0) {
    *size = 0;
    return true;
  }
  const std::size_t per_line = maxLineByte > 0 ? static_cast<std::size_t>(maxLineByte) : n;
  const std::size_t lines = n / per_line + (n % per_line != 0 ? 1 : 0);
  const std::size_t breaks = lines - 1;
  const std::size_t seps = seperator != 0 ? n - lines : 0;
  std::size_t total = 0;
  // 2n + 2 * breaks + seps, each step checked.
  if (__builtin_mul_overflow(n, std::size_t{2}, &total)) return false;
  std::size_t extra = 0;
  if (__builtin_mul_overflow(breaks, std::size_t{2}, &extra)) return false;
  if (__builtin_add_overflow(total, extra, &total)) return false;
  if (__builtin_add_overflow(total, seps, &total)) return false;
  *size = total;
  return true;
}

}  // namespace internal

HexCoding::HexCoding(char seperator, int bytesPerLine)
    : seperator(seperator), maxLineByte(bytesPerLine) {}
HexCoding::HexCoding(const HexCoding& other) = default;
HexCoding& HexCoding::operator=(const HexCoding& other) = default;
HexCoding::~HexCoding() = default;

void HexCoding::SetSeperator(char seperator) { this->seperator = seperator; }
char HexCoding::GetSeperator() const { return seperator; }
void HexCoding::SetMaxLineByte(int bytesPerLine) { maxLineByte = bytesPerLine; }
int HexCoding::GetMaxLineByte() const { return maxLineByte; }

void HexCoding::Encode(const std::vector<unsigned char>& bytes, std::string& text) const {
  std::size_t size = 0;
  if (!internal::HexEncodedSize(bytes.size(), seperator, maxLineByte, &size)) {
    text.clear();
    throw std::bad_alloc();
  }
  // Sized once, reusing text's own storage; text is "" if that fails. Nothing after the
  // sizing can fail, so text never shows a partial result.
  internal::ResizeForOverwrite(text, size);
  if (size != 0) {
    internal::HexEncode(bytes.data(), bytes.size(), seperator, maxLineByte, &text[0]);
  }
}

void HexCoding::Decode(const std::string& text, std::vector<unsigned char>& bytes) const {
  if (text.empty()) {
    bytes.clear();
    return;
  }
  internal::ResizeForOverwrite(bytes, text.size() / 2);
  std::size_t bad = 0;
  const std::size_t produced =
      internal::HexDecode(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                          seperator, bytes.data(), &bad);
  bytes.resize(produced);
  if (bad != text.size()) {
    OstrelException error(OstrelException::CODING);
    error.AppendDetail(std::string(internal::kDetailHexIllegalChar) + text[bad]);
    throw error;
  }
}

std::string HexCoding::Encode(const std::vector<unsigned char>& bytes) const {
  return BaseCoding::Encode(bytes);
}

std::vector<unsigned char> HexCoding::Decode(const std::string& text) const {
  return BaseCoding::Decode(text);
}

}  // namespace Common
}  // namespace OstrelSDK
