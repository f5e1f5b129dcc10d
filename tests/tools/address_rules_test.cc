// The fetcher's address rules: CIDR blocks parsed and refused, and which addresses each
// policy refuses and by which rule.

#include "fetch/address_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace fetch {

void PrintTo(AddressRule rule, std::ostream* out) { *out << "rule " << static_cast<int>(rule); }
void PrintTo(CidrProblem problem, std::ostream* out) {
  *out << "problem " << static_cast<int>(problem);
}

namespace {

struct CidrCase {
  const char* name;
  std::string text;
  std::optional<CidrProblem> problem;  // nullopt: parses
  std::string shown;                   // ToString() of the block when it parses
};

const CidrCase kCidrCases[] = {
    {"Loopback", "127.0.0.0/8", std::nullopt, "127.0.0.0/8"},
    {"Host", "127.0.0.1/32", std::nullopt, "127.0.0.1/32"},
    {"Everything", "0.0.0.0/0", std::nullopt, "0.0.0.0/0"},
    {"OddPrefix", "172.16.0.0/12", std::nullopt, "172.16.0.0/12"},
    {"V6", "fc00::/7", std::nullopt, "fc00::/7"},
    {"V6UpperCase", "FE80::/10", std::nullopt, "fe80::/10"},
    {"V6Host", "::1/128", std::nullopt, "::1/128"},
    {"V6DottedTail", "::ffff:10.0.0.0/104", std::nullopt, "::ffff:10.0.0.0/104"},
    {"NoPrefix", "127.0.0.1", CidrProblem::kNoPrefixLength, ""},
    {"Empty", "", CidrProblem::kNoPrefixLength, ""},
    {"EmptyPrefix", "10.0.0.0/", CidrProblem::kBadPrefixLength, ""},
    {"SignedPrefix", "10.0.0.0/+8", CidrProblem::kBadPrefixLength, ""},
    {"LeadingZeroPrefix", "10.0.0.0/08", CidrProblem::kBadPrefixLength, ""},
    {"TwoSlashes", "10.0.0.0/8/8", CidrProblem::kBadPrefixLength, ""},
    {"TrailingSpace", "10.0.0.0/8 ", CidrProblem::kBadPrefixLength, ""},
    {"V4PrefixTooLong", "10.0.0.0/33", CidrProblem::kPrefixTooLong, ""},
    {"V6PrefixTooLong", "::/129", CidrProblem::kPrefixTooLong, ""},
    {"HostBitsInPartialByte", "172.17.0.0/12", CidrProblem::kHostBitsSet, ""},
    {"HostBitsInLaterByte", "127.0.0.1/8", CidrProblem::kHostBitsSet, ""},
    {"V6HostBits", "fe80::1/10", CidrProblem::kHostBitsSet, ""},
    {"ThreeParts", "10.0.0/8", CidrProblem::kBadAddress, ""},
    {"FiveParts", "10.0.0.0.0/8", CidrProblem::kBadAddress, ""},
    {"OctalLooking", "010.0.0.0/8", CidrProblem::kBadAddress, ""},
    {"PartTooLarge", "256.0.0.0/8", CidrProblem::kBadAddress, ""},
    {"FourDigitPart", "1000.0.0.0/8", CidrProblem::kBadAddress, ""},
    {"Hex", "0x7f.0.0.0/8", CidrProblem::kBadAddress, ""},
    {"LeadingSpace", " 10.0.0.0/8", CidrProblem::kBadAddress, ""},
    {"Name", "localhost/8", CidrProblem::kBadAddress, ""},
    {"V6Zone", "fe80::%eth0/10", CidrProblem::kBadAddress, ""},
    {"V6TwoGaps", "1::2::/32", CidrProblem::kBadAddress, ""},
    {"V6Bracketed", "[::1]/128", CidrProblem::kBadAddress, ""},
};

class CidrTest : public testing::TestWithParam<CidrCase> {};

TEST_P(CidrTest, MatchesTable) {
  const CidrCase& c = GetParam();
  if (!c.problem) {
    EXPECT_EQ(ParseCidr(c.text).ToString(), c.shown);
    return;
  }
  try {
    ParseCidr(c.text);
    ADD_FAILURE() << "parsed";
  } catch (const CidrError& error) {
    EXPECT_EQ(error.Problem(), *c.problem);
    EXPECT_EQ(error.Text(), c.text);
    EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos);  // names the text
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CidrTest, testing::ValuesIn(kCidrCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cidr, ContainsOnlyItsBitsAndFamily) {
  struct Case {
    const char* block;
    const char* address;
    bool inside;
  };
  const Case cases[] = {
      {"172.16.0.0/12", "172.16.0.0", true},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"172.16.0.0/12", "172.15.255.255", false},
      {"127.0.0.1/32", "127.0.0.1", true},
      {"127.0.0.1/32", "127.0.0.2", false},
      {"0.0.0.0/0", "255.255.255.255", true},
      {"0.0.0.0/0", "::1", false},
      {"::/0", "10.0.0.1", false},
      {"fe80::/10", "febf:ffff::1", true},
      {"fe80::/10", "fec0::1", false},
      {"2001:db8::/32", "2001:db8:ffff::1", true},
      {"2001:db8::/32", "2001:db9::", false},
      {"::1/128", "::1", true},
      {"::1/128", "::2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " " + c.address);
    const std::optional<IpAddress> address = ParseIpAddress(c.address);
    ASSERT_TRUE(address);
    EXPECT_EQ(ParseCidr(c.block).Contains(*address), c.inside);
  }
}

// What each policy refuses: the default (loopback, link-local, unspecified), public_only
// (every block not globally reachable), and an allow list.
struct RuleCase {
  const char* address;
  std::optional<AddressRule> by_default;
  std::optional<AddressRule> public_only;
};

const RuleCase kRuleCases[] = {
    {"127.0.0.1", AddressRule::kLoopback, AddressRule::kLoopback},
    {"127.255.255.254", AddressRule::kLoopback, AddressRule::kLoopback},
    {"169.254.169.254", AddressRule::kLinkLocal, AddressRule::kLinkLocal},
    {"169.254.0.1", AddressRule::kLinkLocal, AddressRule::kLinkLocal},
    {"0.0.0.0", AddressRule::kUnspecified, AddressRule::kUnspecified},
    {"0.1.2.3", AddressRule::kUnspecified, AddressRule::kUnspecified},
    {"10.1.2.3", std::nullopt, AddressRule::kPrivate},
    {"172.16.0.1", std::nullopt, AddressRule::kPrivate},
    {"172.31.255.255", std::nullopt, AddressRule::kPrivate},
    {"172.32.0.1", std::nullopt, std::nullopt},
    {"192.168.1.1", std::nullopt, AddressRule::kPrivate},
    {"100.64.0.1", std::nullopt, AddressRule::kShared},
    {"100.127.255.255", std::nullopt, AddressRule::kShared},
    {"100.128.0.0", std::nullopt, std::nullopt},
    {"192.0.0.8", std::nullopt, AddressRule::kSpecialPurpose},
    {"192.0.0.9", std::nullopt, std::nullopt},  // globally reachable inside 192.0.0.0/24
    {"192.0.2.1", std::nullopt, AddressRule::kDocumentation},
    {"198.51.100.7", std::nullopt, AddressRule::kDocumentation},
    {"203.0.113.9", std::nullopt, AddressRule::kDocumentation},
    {"198.18.0.1", std::nullopt, AddressRule::kBenchmarking},
    {"198.19.255.255", std::nullopt, AddressRule::kBenchmarking},
    {"198.20.0.0", std::nullopt, std::nullopt},
    {"224.0.0.1", std::nullopt, AddressRule::kMulticast},
    {"239.255.255.255", std::nullopt, AddressRule::kMulticast},
    {"240.0.0.1", std::nullopt, AddressRule::kReserved},
    {"255.255.255.255", std::nullopt, AddressRule::kBroadcast},
    {"8.8.8.8", std::nullopt, std::nullopt},
    {"1.1.1.1", std::nullopt, std::nullopt},
    {"::1", AddressRule::kLoopback, AddressRule::kLoopback},
    {"::", AddressRule::kUnspecified, AddressRule::kUnspecified},
    {"fe80::1", AddressRule::kLinkLocal, AddressRule::kLinkLocal},
    {"febf::1", AddressRule::kLinkLocal, AddressRule::kLinkLocal},
    {"fc00::1", std::nullopt, AddressRule::kPrivate},
    {"fd12:3456::1", std::nullopt, AddressRule::kPrivate},
    {"ff02::1", std::nullopt, AddressRule::kMulticast},
    {"2001:db8::1", std::nullopt, AddressRule::kDocumentation},
    {"2001:2::1", std::nullopt, AddressRule::kBenchmarking},
    {"2001::1", std::nullopt, AddressRule::kSpecialPurpose},  // Teredo, in 2001::/23
    {"2001:4:112::1", std::nullopt, std::nullopt},            // globally reachable inside it
    {"2001:200::1", std::nullopt, std::nullopt},              // past 2001::/23
    {"2606:4700::1111", std::nullopt, std::nullopt},
    {"4000::1", std::nullopt, AddressRule::kReserved},  // outside global unicast
    {"fec0::1", std::nullopt, AddressRule::kReserved},
    // IPv6 forms of IPv4 addresses are judged by the IPv4 address too.
    {"::ffff:127.0.0.1", AddressRule::kLoopback, AddressRule::kLoopback},
    {"::ffff:169.254.169.254", AddressRule::kLinkLocal, AddressRule::kLinkLocal},
    {"::ffff:0.0.0.0", AddressRule::kUnspecified, AddressRule::kUnspecified},
    {"::ffff:10.0.0.1", std::nullopt, AddressRule::kPrivate},
    {"::ffff:8.8.8.8", std::nullopt, std::nullopt},
    {"::127.0.0.1", AddressRule::kLoopback, AddressRule::kReserved},
    {"::169.254.169.254", AddressRule::kLinkLocal, AddressRule::kReserved},
    {"64:ff9b::127.0.0.1", AddressRule::kLoopback, AddressRule::kLoopback},
    {"64:ff9b::10.0.0.1", std::nullopt, AddressRule::kPrivate},
    {"64:ff9b::8.8.8.8", std::nullopt, std::nullopt},
    {"64:ff9b:1::8.8.8.8", std::nullopt, AddressRule::kSpecialPurpose},
};

class AddressRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(AddressRuleTest, MatchesTable) {
  const RuleCase& c = GetParam();
  const std::optional<IpAddress> address = ParseIpAddress(c.address);
  ASSERT_TRUE(address);
  AddressPolicy policy;
  EXPECT_EQ(RefusingRule(*address, policy), c.by_default);
  policy.public_only = true;
  EXPECT_EQ(RefusingRule(*address, policy), c.public_only);
  // An allow entry holding it (or the IPv4 address it carries) wins over either.
  const std::optional<IpAddress> v4 = address->EmbeddedV4();
  const IpAddress allowed = v4 ? *v4 : *address;
  policy.allow = {Cidr{allowed, static_cast<int>(allowed.Size()) * 8}};
  EXPECT_EQ(RefusingRule(*address, policy), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressRuleTest, testing::ValuesIn(kRuleCases),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : std::string(info.param.address))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_" + std::to_string(info.index);
                         });

TEST(AddressPolicy, AllowEntriesAreExact) {
  AddressPolicy policy;
  policy.allow = {ParseCidr("127.0.0.0/24"), ParseCidr("fe80::/64")};
  struct Case {
    const char* address;
    std::optional<AddressRule> rule;
  };
  const Case cases[] = {
      {"127.0.0.200", std::nullopt},
      {"127.0.1.1", AddressRule::kLoopback},  // just past the entry
      {"::ffff:127.0.0.1", std::nullopt},     // the same address, mapped
      {"::1", AddressRule::kLoopback},        // an IPv4 entry allows no IPv6 loopback
      {"fe80::1", std::nullopt},
      {"fe80:0:0:1::1", AddressRule::kLinkLocal},
      {"169.254.169.254", AddressRule::kLinkLocal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<IpAddress> address = ParseIpAddress(c.address);
    ASSERT_TRUE(address);
    EXPECT_EQ(RefusingRule(*address, policy), c.rule);
  }
}

TEST(IpAddress, TextAndEmbeddedAddress) {
  struct Case {
    const char* text;
    const char* shown;     // nullptr: does not parse
    const char* embedded;  // the IPv4 address it carries, or nullptr
  };
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1", nullptr},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1", nullptr},
      {"::ffff:c000:201", "::ffff:192.0.2.1", "192.0.2.1"},
      {"::c000:201", "::192.0.2.1", "192.0.2.1"},
      {"64:ff9b::c000:201", "64:ff9b::c000:201", "192.0.2.1"},
      {"::1", "::1", nullptr},
      {"::", "::", nullptr},
      {"1.2.3", nullptr, nullptr},
      {"1.2.3.4.", nullptr, nullptr},
      {"01.2.3.4", nullptr, nullptr},
      {"::ffff:01.2.3.4", nullptr, nullptr},
      {"fe80::1%lo", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<IpAddress> address = ParseIpAddress(c.text);
    ASSERT_EQ(address.has_value(), c.shown != nullptr);
    if (!address) continue;
    EXPECT_EQ(address->ToString(), c.shown);
    const std::optional<IpAddress> v4 = address->EmbeddedV4();
    ASSERT_EQ(v4.has_value(), c.embedded != nullptr);
    if (v4) {
      EXPECT_EQ(v4->ToString(), c.embedded);
    }
  }
  // A NUL inside is no address, whatever precedes it.
  EXPECT_FALSE(ParseIpAddress(std::string("::1\0garbage", 11)));
  EXPECT_FALSE(ParseIpAddress(std::string("10.0.0.1\0", 9)));
}

}  // namespace
}  // namespace fetch
}  // namespace ostrel
