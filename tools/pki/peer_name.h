// The peer name (a host, an IP address or an email address) matched against a leaf's
// subjectAltName, the way TLS clients match it: only the entries of the name's own kind
// count, the subject's common name never does.

#ifndef OSTREL_TOOLS_PKI_PEER_NAME_H_
#define OSTREL_TOOLS_PKI_PEER_NAME_H_

#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

#include "pki/problem.h"
#include "pki/profile_rules.h"

namespace ostrel {
namespace pki {

// A peer name in the form it is compared in.
struct ReferenceId {
  PeerName::Kind kind = PeerName::Kind::kNone;
  std::string host;               // kHost: lower case, A-labels, no trailing dot
  std::vector<unsigned char> ip;  // kIp: 4 or 16 octets
  std::string local;              // kEmail: the local part, as given
  std::string domain;             // kEmail: the domain, lower case
};

// The reference identity of peer: a host is converted to A-labels (IDNA 2008) and lower
// case, one trailing dot dropped, and taken as an IP address when it is one; an IP
// address is read by inet_pton (IPv4 dotted quad or IPv6 text); an email address must be
// a mailbox (local-part@domain). False when peer is none of these; out is then unspecified.
bool ParsePeerName(const PeerName& peer, ReferenceId& out);

// kNone when one of leaf's subjectAltName entries matches peer; else kPeerNameMalformed,
// kWildcardOverPublicSuffix (a wildcard entry matched but stands directly over a public
// suffix, detail the entry) or kPeerNameMismatch, detail the name given. Depth 0.
Problem MatchPeerName(const X509* leaf, const PeerName& peer);

// Whether a dNSName entry matches host (both ASCII; host lower case as ParsePeerName
// gives it): equal ignoring ASCII case, or "*." and labels where host is one more label
// and those labels. A wildcard anywhere else, or partial ("w*.example"), never matches.
// over_public_suffix is set when the entry is a wildcard that would match but whose
// labels are a public suffix of the ICANN section of the Public Suffix List.
bool DnsNameMatchesHost(std::string_view entry, std::string_view host, bool& over_public_suffix);

// True when domain (ASCII, lower case) is a public suffix of the ICANN section of the
// system's Public Suffix List (with its default rule: an unlisted top-level label is
// one). True for every domain when no list can be loaded, so that no wildcard passes.
bool IsIcannPublicSuffix(const std::string& domain);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PEER_NAME_H_
