// BaseCoding, and the constant codings Coding::HEX and Coding::BASE64.

#include "OstrelSDK/Common/Coding.h"

namespace OstrelSDK {
namespace Common {

// Builds the returning forms of Encode and Decode on the two-argument ones: each starts with an
// empty result, lets the actual coding fill it and returns it. The shared constants use 0 for no
// separator and no line breaks.
BaseCoding::BaseCoding() = default;
BaseCoding::BaseCoding(const BaseCoding&) = default;
BaseCoding& BaseCoding::operator=(const BaseCoding&) = default;
BaseCoding::~BaseCoding() = default;

std::string BaseCoding::Encode(const std::vector<unsigned char>& bytes) const {
  std::string text;
  Encode(bytes, text);
  return text;
}

std::vector<unsigned char> BaseCoding::Decode(const std::string& text) const {
  std::vector<unsigned char> bytes;
  Decode(text, bytes);
  return bytes;
}

Coding& Coding::operator=(const Coding&) = default;

const HexCoding Coding::HEX(0, 0);
const Base64Coding Coding::BASE64(0);

}  // namespace Common
}  // namespace OstrelSDK
