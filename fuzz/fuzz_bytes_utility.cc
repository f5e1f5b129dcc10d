// Byte-buffer utilities on fuzzed input: stream writes and reads with fuzzed flags,
// recoding through both codings, and Equal against a plain prefix comparison.

#include <algorithm>
#include <cctype>
#include <sstream>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "fuzz_util.h"

using OstrelSDK::Common::BytesUtility;
using OstrelSDK::Common::Coding;
using OstrelSDK::Common::OstrelException;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t flags = input.Byte();
  const int width = input.Byte() % 16;
  const char fill = static_cast<char>(input.Byte());
  const std::vector<unsigned char> first = input.Bytes(64);
  const std::vector<unsigned char> bytes = input.Bytes();

  // Write: the field width pads the first character only.
  std::ostringstream out;
  out.width(width);
  out.fill(fill);
  if (flags & 1) out << std::left;
  BytesUtility::Write(bytes, out);
  const std::size_t padding = bytes.empty() || width == 0 ? 0 : static_cast<std::size_t>(width - 1);
  FUZZ_CHECK(out.str().size() == bytes.size() + padding);

  // Read back without and with whitespace skipping.
  std::vector<unsigned char> read(3, 0xEE);
  std::istringstream exact(std::string(bytes.begin(), bytes.end()));
  exact >> std::noskipws;
  BytesUtility::Read(read, exact);
  FUZZ_CHECK(read == bytes);
  std::istringstream skipping(std::string(bytes.begin(), bytes.end()));
  BytesUtility::Read(read, skipping);
  std::vector<unsigned char> visible;
  for (const unsigned char c : bytes) {
    if (!std::isspace(c)) visible.push_back(c);
  }
  FUZZ_CHECK(read == visible);

  // Recoding there and back, and decoding whatever the input is.
  for (const auto* coding : {static_cast<const OstrelSDK::Common::BaseCoding*>(&Coding::HEX),
                             static_cast<const OstrelSDK::Common::BaseCoding*>(&Coding::BASE64)}) {
    std::vector<unsigned char> buffer = bytes;
    BytesUtility::Encode(buffer, *coding);
    BytesUtility::Decode(buffer, *coding);
    FUZZ_CHECK(buffer == bytes);
    buffer = bytes;
    try {
      BytesUtility::Decode(buffer, *coding);
    } catch (const OstrelException& e) {
      FUZZ_CHECK(e.GetException() == OstrelException::CODING);
      FUZZ_CHECK(buffer.empty());  // emptied when the coding throws
    }
  }

  const bool prefix =
      first.size() <= bytes.size() && std::equal(first.begin(), first.end(), bytes.begin());
  FUZZ_CHECK(BytesUtility::Equal(first, bytes) == prefix);
  return 0;
}
