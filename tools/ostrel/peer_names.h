// The names a leaf has of the kind a peer name is matched against, for the words and the
// JSON of a peer name mismatch: so that a user sees what the certificate is for.

#ifndef OSTREL_TOOLS_OSTREL_PEER_NAMES_H_
#define OSTREL_TOOLS_OSTREL_PEER_NAMES_H_

#include <openssl/x509.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ostrel/json_output.h"
#include "pki/profile_rules.h"

namespace ostrel {

// Names of a kind shown at most; the rest are counted.
constexpr std::size_t kShownPeerNames = 10;

struct PeerNames {
  // The kind of the names: the peer's, kIp for a host that is an IP address.
  pki::PeerName::Kind kind = pki::PeerName::Kind::kNone;
  // The subjectAltName entries of that kind, in order (UTF-8 or ASCII as encoded; IP
  // addresses in their usual text).
  std::vector<std::string> names;
  // kEmail: the subject's emailAddress attributes, which no match consults.
  std::vector<std::string> subject_emails;
};

// The names of leaf that the peer is matched against.
PeerNames NamesToMatch(const X509* leaf, const pki::PeerName& peer);

// "the certificate's DNS names: a.example, b.example and 3 more", or "the certificate has
// no DNS name" (and for an email, the subject's addresses after "; "), in the user's
// language, each name's control characters escaped.
std::string PeerNamesText(const PeerNames& names);

// The members a mismatch's problem gets in JSON: "names" (the first kShownPeerNames),
// "more_names" (how many are left out) and, for an email, "subject_emails".
void AddPeerNamesJson(const PeerNames& names, Json& problem);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_PEER_NAMES_H_
