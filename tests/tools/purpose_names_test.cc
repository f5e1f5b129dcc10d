// The purpose names and OIDs --purpose and VerifyOptions::SetPurpose take.

#include "pki/purpose_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PurposeNames, NamesInAnyCaseAndOidsOnly) {
  const struct {
    const char* purpose;
    const char* oid;  // "" when refused
  } kCases[] = {
      {"server", "1.3.6.1.5.5.7.3.1"},
      {"SERVER", "1.3.6.1.5.5.7.3.1"},
      {"Client", "1.3.6.1.5.5.7.3.2"},
      {"ocsp", "1.3.6.1.5.5.7.3.9"},
      {"any", "2.5.29.37.0"},
      {"1.2.3", "1.2.3"},
      {"2.999", "2.999"},
      {"0.0", "0.0"},
      {"servers", ""},
      {"", ""},
      {"3.1", ""},  // the first arc is 0, 1 or 2
      {"1", ""},    // two arcs at least
      {"1.", ""},   // no empty arc
      {"1..2", ""},
      {"1.2.", ""},
      {".1.2", ""},
      {"1.2a", ""},
      {"1.-2", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.purpose);
    EXPECT_EQ(ostrel::pki::PurposeOid(row.purpose), row.oid);
  }
}

}  // namespace
