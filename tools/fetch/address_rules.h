// The addresses the fetcher may connect to: IPv4 and IPv6 addresses and CIDR blocks, and
// the rules that refuse an address (loopback, link-local, unspecified always; private and
// other special-purpose blocks when only public addresses are wanted), with the allow
// list of CIDR blocks that makes exceptions. Pure values: nothing here opens a socket.
//
// Depends on the standard library and POSIX only.

#ifndef OSTREL_TOOLS_FETCH_ADDRESS_RULES_H_
#define OSTREL_TOOLS_FETCH_ADDRESS_RULES_H_

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace fetch {

// An IPv4 or IPv6 address, in network byte order.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // an IPv4 address in the first four

  std::size_t Size() const { return v6 ? 16 : 4; }
  // The usual text: dotted decimal, or RFC 5952's compressed IPv6 form.
  std::string ToString() const;
  // The IPv4 address an IPv6 one carries: the IPv4-mapped (::ffff:a.b.c.d), IPv4-compatible
  // (::a.b.c.d, not :: and ::1) and NAT64 well-known (64:ff9b::a.b.c.d) forms; nullopt
  // for any other address.
  std::optional<IpAddress> EmbeddedV4() const;

  friend bool operator==(const IpAddress& a, const IpAddress& b) {
    return a.v6 == b.v6 && a.bytes == b.bytes;
  }
  friend bool operator!=(const IpAddress& a, const IpAddress& b) { return !(a == b); }
};

// An IPv4 address in dotted decimal (four decimal numbers 0 to 255, no leading zeros, so
// that none reads as octal) or an IPv6 address (RFC 4291's forms, the last 32 bits in
// dotted decimal allowed; no zone); nullopt for anything else, surrounding spaces too.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

// A block of addresses: those whose first prefix_length bits are base's.
struct Cidr {
  IpAddress base;  // its bits past the prefix are zero
  int prefix_length = 0;

  // Whether address is in the block; an address of the other family never is.
  bool Contains(const IpAddress& address) const;
  // "127.0.0.0/8", "fe80::/10".
  std::string ToString() const;

  friend bool operator==(const Cidr& a, const Cidr& b) {
    return a.base == b.base && a.prefix_length == b.prefix_length;
  }
};

// What is wrong with the text of a CIDR block.
enum class CidrProblem {
  kNoPrefixLength,   // no "/N" after the address
  kBadAddress,       // the part before '/' is not an IPv4 or IPv6 address
  kBadPrefixLength,  // the part after '/' is not a decimal number without leading zeros
  kPrefixTooLong,    // more than 32 (IPv4) or 128 (IPv6) bits
  kHostBitsSet,      // bits past the prefix are set ("127.0.0.1/8"): the block is unclear
};

// The error of ParseCidr. what() is an English line naming the text and the problem; a
// tool words it from the fields.
class CidrError : public std::invalid_argument {
 public:
  CidrError(std::string text, CidrProblem problem);

  const std::string& Text() const { return text_; }
  CidrProblem Problem() const { return problem_; }

 private:
  std::string text_;
  CidrProblem problem_;
};

// The block "ADDRESS/N": an address as ParseIpAddress takes it and a prefix length. Throws
// CidrError when the text is anything else, host bits set past the prefix included.
Cidr ParseCidr(std::string_view text);

// Why an address is refused.
enum class AddressRule {
  // Refused unless an allow entry holds the address.
  kLoopback,     // 127.0.0.0/8, ::1
  kLinkLocal,    // 169.254.0.0/16 (the cloud metadata address among them), fe80::/10
  kUnspecified,  // 0.0.0.0/8 ("this network"), ::
  kNotInternet,  // a socket of another family than IPv4 and IPv6
  // Refused as well when only public addresses are allowed.
  kPrivate,         // 10/8, 172.16/12, 192.168/16, fc00::/7 (unique local)
  kShared,          // 100.64.0.0/10, carrier-grade NAT
  kMulticast,       // 224.0.0.0/4, ff00::/8
  kBroadcast,       // 255.255.255.255
  kDocumentation,   // 192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24, 2001:db8::/32, 3fff::/20
  kBenchmarking,    // 198.18.0.0/15, 2001:2::/48
  kReserved,        // 240.0.0.0/4, IPv6 outside 2000::/3 and the blocks named here, ...
  kSpecialPurpose,  // other blocks of the special-purpose registries not reachable globally
};

// The addresses a fetch may connect to.
struct AddressPolicy {
  // Refuse, beside loopback, link-local and unspecified addresses, every block of IANA's
  // IPv4 and IPv6 special-purpose address registries that is not globally reachable, and
  // multicast, broadcast and unassigned IPv6 space: what a service fetching URLs taken
  // from other people's certificates wants.
  bool public_only = false;
  // Blocks whose addresses are allowed whatever the rules say ("127.0.0.0/8" for a test
  // server on this machine).
  std::vector<Cidr> allow;
};

// The rule that refuses connecting to address under policy; nullopt when it is allowed.
// An allow entry holding the address, or the IPv4 address it embeds, allows it. Otherwise
// the most specific block of the rule table holding the address decides (as the
// registries' more specific entries override the blocks they sit in), and an address that
// embeds an IPv4 address is refused as well when that IPv4 address is.
std::optional<AddressRule> RefusingRule(const IpAddress& address, const AddressPolicy& policy);

}  // namespace fetch
}  // namespace ostrel

#endif  // OSTREL_TOOLS_FETCH_ADDRESS_RULES_H_
