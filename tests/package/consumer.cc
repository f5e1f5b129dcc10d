// Uses the installed library as a user would: the umbrella header, the constant objects
// from a static initialiser, and an exception caught across the library boundary.

#include <OstrelSDK/Common.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using OstrelSDK::Common::Coding;
using OstrelSDK::Common::OstrelException;

// Runs before main: the library's constants must already be built.
const std::string kEarlyHex = Coding::HEX.Encode(std::vector<unsigned char>{0xCA, 0xFE});
const int kEarlyCode = OstrelException::CODING.code;

}  // namespace

int main() {
  if (kEarlyHex != "CAFE" || kEarlyCode != -10005 || fnCommonDll() != 42) {
    std::puts("constants not ready");
    return 1;
  }
  try {
    Coding::HEX.Decode(std::string("zz"));
  } catch (const OstrelException& e) {
    if (e.GetException() == OstrelException::CODING) {
      std::puts("consumer ok");
      return 0;
    }
  }
  std::puts("exception not caught");
  return 1;
}
