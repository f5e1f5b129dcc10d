// Date with fuzzed fields: rendering never overflows, comparison is antisymmetric and
// agrees with the operators, and seconds survive SetDate/GetDate in UTC.

#include <cstdlib>
#include <ctime>

#include "OstrelSDK/Common/Values.h"
#include "fuzz_util.h"

using OstrelSDK::Common::Date;

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  Date a(input.Int(), input.Int(), input.Int(), input.Int(), input.Int(), input.Int());
  Date b(input.Int(), input.Int(), input.Int());
  if (input.Byte() & 1) b = a;
  if (input.Byte() & 1) b.second = a.second ^ (input.Byte() & 1);

  FUZZ_CHECK(a.ToString().size() >= 16);
  FUZZ_CHECK(a.ToStringDate().size() >= 7);
  FUZZ_CHECK(a.ToString().compare(0, a.ToStringDate().size(), a.ToStringDate()) == 0);

  const int ab = a.DateCmp(b);
  const int ba = b.DateCmp(a);
  FUZZ_CHECK(Sign(ab) == -Sign(ba));
  FUZZ_CHECK((a < b) == (ab < 0));
  FUZZ_CHECK((a > b) == (ab > 0));
  FUZZ_CHECK((a == b) == (ab == 0));
  FUZZ_CHECK((a <= b) == (ab <= 0));
  FUZZ_CHECK((a >= b) == (ab >= 0));

  // Seconds within about two million years either side of 1970.
  long long seconds = 0;
  for (int i = 0; i < 8; ++i) seconds = seconds << 8 | input.Byte();
  seconds %= 1LL << 46;
  Date from_seconds;
  from_seconds.SetDate(seconds);
  FUZZ_CHECK(from_seconds.GetDate() == seconds);

  struct tm parts = {};
  a.GetDate(&parts);  // any fields, no overflow
  Date back;
  back.SetDate(&parts);
  return 0;
}
