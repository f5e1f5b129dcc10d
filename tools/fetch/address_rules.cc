// IP addresses, CIDR blocks and the table of refused blocks.

#include "fetch/address_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace ostrel {
namespace fetch {
namespace {

// When a block of the table refuses its addresses.
enum class Scope {
  kAlways,      // whatever public_only says
  kPublicOnly,  // when public_only is set
  kGlobal,      // never: a globally reachable block inside a refused one
};

struct RuleRow {
  const char* block;
  AddressRule rule;  // unused for kGlobal rows
  Scope scope;
};

// IANA's IPv4 and IPv6 special-purpose address registries (the blocks not globally
// reachable, and the reachable ones inside them), with multicast, broadcast and the IPv6
// space outside global unicast. The most specific block holding an address decides.
// Blocks that embed an IPv4 address (IPv4-mapped, NAT64) are global here: the embedded
// address is judged on its own.
constexpr RuleRow kRuleRows[] = {
    {"0.0.0.0/8", AddressRule::kUnspecified, Scope::kAlways},
    {"10.0.0.0/8", AddressRule::kPrivate, Scope::kPublicOnly},
    {"100.64.0.0/10", AddressRule::kShared, Scope::kPublicOnly},
    {"127.0.0.0/8", AddressRule::kLoopback, Scope::kAlways},
    {"169.254.0.0/16", AddressRule::kLinkLocal, Scope::kAlways},
    {"172.16.0.0/12", AddressRule::kPrivate, Scope::kPublicOnly},
    {"192.0.0.0/24", AddressRule::kSpecialPurpose, Scope::kPublicOnly},
    {"192.0.0.9/32", AddressRule::kSpecialPurpose, Scope::kGlobal},   // port control anycast
    {"192.0.0.10/32", AddressRule::kSpecialPurpose, Scope::kGlobal},  // TURN anycast
    {"192.0.2.0/24", AddressRule::kDocumentation, Scope::kPublicOnly},
    {"192.88.99.0/24", AddressRule::kReserved, Scope::kPublicOnly},  // former 6to4 relays
    {"192.168.0.0/16", AddressRule::kPrivate, Scope::kPublicOnly},
    {"198.18.0.0/15", AddressRule::kBenchmarking, Scope::kPublicOnly},
    {"198.51.100.0/24", AddressRule::kDocumentation, Scope::kPublicOnly},
    {"203.0.113.0/24", AddressRule::kDocumentation, Scope::kPublicOnly},
    {"224.0.0.0/4", AddressRule::kMulticast, Scope::kPublicOnly},
    {"240.0.0.0/4", AddressRule::kReserved, Scope::kPublicOnly},
    {"255.255.255.255/32", AddressRule::kBroadcast, Scope::kPublicOnly},

    {"::/0", AddressRule::kReserved, Scope::kPublicOnly},  // all but the blocks below
    {"::/128", AddressRule::kUnspecified, Scope::kAlways},
    {"::1/128", AddressRule::kLoopback, Scope::kAlways},
    {"::ffff:0:0/96", AddressRule::kReserved, Scope::kGlobal},  // IPv4-mapped
    {"64:ff9b::/96", AddressRule::kReserved, Scope::kGlobal},   // NAT64 well-known prefix
    {"64:ff9b:1::/48", AddressRule::kSpecialPurpose, Scope::kPublicOnly},
    {"100::/64", AddressRule::kSpecialPurpose, Scope::kPublicOnly},        // discard only
    {"100:0:0:1::/64", AddressRule::kSpecialPurpose, Scope::kPublicOnly},  // dummy prefix
    {"2000::/3", AddressRule::kReserved, Scope::kGlobal},                  // global unicast
    {"2001::/23", AddressRule::kSpecialPurpose, Scope::kPublicOnly},
    {"2001:1::1/128", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:1::2/128", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:1::3/128", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:2::/48", AddressRule::kBenchmarking, Scope::kPublicOnly},
    {"2001:3::/32", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:4:112::/48", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:20::/28", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:30::/28", AddressRule::kSpecialPurpose, Scope::kGlobal},
    {"2001:db8::/32", AddressRule::kDocumentation, Scope::kPublicOnly},
    {"2002::/16", AddressRule::kSpecialPurpose, Scope::kPublicOnly},  // 6to4
    {"3fff::/20", AddressRule::kDocumentation, Scope::kPublicOnly},
    {"5f00::/16", AddressRule::kSpecialPurpose, Scope::kPublicOnly},  // segment routing
    {"fc00::/7", AddressRule::kPrivate, Scope::kPublicOnly},
    {"fe80::/10", AddressRule::kLinkLocal, Scope::kAlways},
    {"fec0::/10", AddressRule::kReserved, Scope::kPublicOnly},  // former site-local
    {"ff00::/8", AddressRule::kMulticast, Scope::kPublicOnly},
};

struct Rule {
  Cidr block;
  AddressRule rule;
  Scope scope;
};

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = [] {
    std::vector<Rule> parsed;
    for (const RuleRow& row : kRuleRows)
      parsed.push_back({ParseCidr(row.block), row.rule, row.scope});
    return parsed;
  }();
  return rules;
}

// The rule of the most specific block of the table holding address, if it refuses it.
std::optional<AddressRule> TableRule(const IpAddress& address, bool public_only) {
  const Rule* best = nullptr;
  for (const Rule& rule : Rules()) {
    if (rule.block.Contains(address) &&
        (best == nullptr || rule.block.prefix_length > best->block.prefix_length)) {
      best = &rule;
    }
  }
  if (best == nullptr || best->scope == Scope::kGlobal) return std::nullopt;
  if (best->scope == Scope::kPublicOnly && !public_only) return std::nullopt;
  return best->rule;
}

bool Allowed(const IpAddress& address, const std::vector<Cidr>& allow) {
  return std::any_of(allow.begin(), allow.end(),
                     [&](const Cidr& block) { return block.Contains(address); });
}

std::optional<IpAddress> ParseV4(std::string_view text) {
  IpAddress address;
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
    const std::size_t digits = at - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address.bytes[part] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return address;
}

const char* ProblemText(CidrProblem problem) {
  switch (problem) {
    case CidrProblem::kNoPrefixLength:
      return "no prefix length (ADDRESS/N)";
    case CidrProblem::kBadAddress:
      return "not an IPv4 or IPv6 address before '/'";
    case CidrProblem::kBadPrefixLength:
      return "the prefix length is not a decimal number";
    case CidrProblem::kPrefixTooLong:
      return "the prefix length is longer than the address";
    case CidrProblem::kHostBitsSet:
      return "bits are set past the prefix length";
  }
  return "malformed";
}

}  // namespace

std::string IpAddress::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  return text;
}

std::optional<IpAddress> IpAddress::EmbeddedV4() const {
  if (!v6) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr std::uint8_t kCompatible[12] = {};
  static constexpr std::uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b};
  const bool compatible = std::memcmp(bytes.data(), kCompatible, 12) == 0;
  if (compatible && bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] <= 1) {
    return std::nullopt;  // :: and ::1 are IPv6's own
  }
  if (!compatible && std::memcmp(bytes.data(), kMapped, 12) != 0 &&
      std::memcmp(bytes.data(), kNat64, 12) != 0) {
    return std::nullopt;
  }
  IpAddress v4;
  std::copy(bytes.begin() + 12, bytes.end(), v4.bytes.begin());
  return v4;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return ParseV4(text);
  // inet_pton takes no zone ("%eth0") and, for the dotted tail, four decimal parts without
  // leading zeros.
  if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char copy[INET6_ADDRSTRLEN] = {};
  std::copy(text.begin(), text.end(), copy);
  if (std::strlen(copy) != text.size()) return std::nullopt;  // a NUL inside
  IpAddress address;
  address.v6 = true;
  if (::inet_pton(AF_INET6, copy, address.bytes.data()) != 1) return std::nullopt;
  return address;
}

bool Cidr::Contains(const IpAddress& address) const {
  if (address.v6 != base.v6) return false;
  const int whole = prefix_length / 8;
  if (!std::equal(base.bytes.begin(), base.bytes.begin() + whole, address.bytes.begin())) {
    return false;
  }
  const int rest = prefix_length % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (address.bytes[whole] & mask) == base.bytes[whole];
}

std::string Cidr::ToString() const { return base.ToString() + "/" + std::to_string(prefix_length); }

CidrError::CidrError(std::string text, CidrProblem problem)
    : std::invalid_argument("not a CIDR block: \"" + text + "\": " + ProblemText(problem)),
      text_(std::move(text)),
      problem_(problem) {}

Cidr ParseCidr(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos)
    throw CidrError(std::string(text), CidrProblem::kNoPrefixLength);
  const std::optional<IpAddress> address = ParseIpAddress(text.substr(0, slash));
  if (!address) throw CidrError(std::string(text), CidrProblem::kBadAddress);
  const std::string_view digits = text.substr(slash + 1);
  if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0') ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw CidrError(std::string(text), CidrProblem::kBadPrefixLength);
  }
  int length = 0;
  for (const char c : digits) length = length * 10 + (c - '0');
  if (length > static_cast<int>(address->Size()) * 8) {
    throw CidrError(std::string(text), CidrProblem::kPrefixTooLong);
  }
  // Bits past the prefix: the low bits of the byte it ends in, and every byte after.
  const std::size_t partial = static_cast<std::size_t>(length) / 8;
  const auto host_mask = static_cast<std::uint8_t>(0xff >> (length % 8));
  for (std::size_t i = partial; i < address->Size(); ++i) {
    const std::uint8_t host_bits = i == partial ? address->bytes[i] & host_mask : address->bytes[i];
    if (host_bits != 0) throw CidrError(std::string(text), CidrProblem::kHostBitsSet);
  }
  return Cidr{*address, length};
}

std::optional<AddressRule> RefusingRule(const IpAddress& address, const AddressPolicy& policy) {
  const std::optional<IpAddress> v4 = address.EmbeddedV4();
  if (Allowed(address, policy.allow) || (v4 && Allowed(*v4, policy.allow))) return std::nullopt;
  if (const std::optional<AddressRule> rule = TableRule(address, policy.public_only)) return rule;
  if (v4) return TableRule(*v4, policy.public_only);
  return std::nullopt;
}

}  // namespace fetch
}  // namespace ostrel
