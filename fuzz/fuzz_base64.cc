// Base64 decoding of any text (every byte value, texts ending inside a group) stays
// inside the text; encoding with any line length decodes back.

#include "OstrelSDK/Common/Coding.h"
#include "fuzz_util.h"

using OstrelSDK::Common::Base64Coding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const int line_length = static_cast<int>(static_cast<std::int8_t>(input.Byte()));
  // An exact-size copy, so that a read past the end is caught.
  const std::string rest = input.Text();
  std::vector<char> exact(rest.begin(), rest.end());
  const std::string text(exact.data(), exact.size());

  const Base64Coding coding(line_length);
  const std::vector<unsigned char> decoded = coding.Decode(text);
  FUZZ_CHECK(decoded.size() <= text.size() / 4 * 3 + 3);

  const std::vector<unsigned char> bytes(text.begin(), text.end());
  FUZZ_CHECK(coding.Decode(coding.Encode(bytes)) == bytes);
  return 0;
}
