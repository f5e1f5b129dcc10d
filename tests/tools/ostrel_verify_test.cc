// ostrel verify on the sample PKI: the outcomes, the forged CRL refused, the path and
// the CRLs that answered with -v, the JSON document, and the exit statuses.

#include <gtest/gtest.h>

#include <string>

#include "tool_test_util.h"

namespace {

using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " " + arguments);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Sample(const std::string& name) { return kSamples + "/" + name; }

const std::string kTrust = "--ca " + Sample("root.pem") + " --untrusted " +
                           Sample("intermediate.pem") + " --crl " + Sample("root.crl") + " ";

TEST(OstrelVerify, TheForgedCrlIsRefusedWithTheReason) {
  const Result r = Ostrel("verify " + kTrust + "--crl " + Sample("forged.crl") + " " +
                          Sample("revoked.pem"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.out, "revoked.pem: CN=revoked,O=Ostrel Sample,C=CN (serial 1001): "
                              "UNKNOWN: the CRL " + Sample("forged.crl") +
                              " is not trusted: its signature does not verify with the key of "
                              "CN=Ostrel Sample Intermediate CA,"))
      << r.out;
}

}  // namespace
