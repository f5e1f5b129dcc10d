// Hex decoding with any separator never crashes; what decodes re-encodes and decodes to
// the same bytes; encoding with any settings decodes back.

#include <cctype>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "fuzz_util.h"

using OstrelSDK::Common::HexCoding;
using OstrelSDK::Common::OstrelException;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const char separator = static_cast<char>(input.Byte());
  const int line_bytes = static_cast<int>(static_cast<std::int8_t>(input.Byte()));
  const std::string text = input.Text();

  try {
    const std::vector<unsigned char> bytes = HexCoding(separator).Decode(text);
    const HexCoding plain;
    FUZZ_CHECK(plain.Decode(plain.Encode(bytes)) == bytes);
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CODING);
  }

  // The same input as bytes, encoded with the fuzzed settings.
  if (!std::isxdigit(static_cast<unsigned char>(separator))) {
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    const HexCoding coding(separator, line_bytes);
    const std::string encoded = coding.Encode(bytes);
    FUZZ_CHECK(coding.Decode(encoded) == bytes);
  }
  return 0;
}
