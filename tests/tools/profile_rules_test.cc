// The validation profiles' rules, the peer name, purpose and key usage. Each rule has a
// row: a certificate (or path) that breaks exactly that rule and a twin that does not,
// both built by pkigen on one small hierarchy, and the problems expected of the broken
// one in each profile (none where the profile lacks the rule). The twin passes both.
// Then the pieces alone: name syntax, host matching (against libcrypto's where the
// Public Suffix List plays no part), reading the peer name, and the words of each problem.

#include "pki/profile_rules.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/rule_text.h"
#include "pki/crl_scope.h"
#include "pki/name_syntax.h"
#include "pki/peer_name.h"
#include "pkigen.h"

namespace {

using ostrel::pki::DnsForm;
using ostrel::pki::PeerName;
using ostrel::pki::Problem;
using ostrel::pki::ProblemCode;
using ostrel::pki::Profile;
using ostrel::pki::RuleOptions;
using Kind = PeerName::Kind;
using Code = ProblemCode;

constexpr char kClientAuth[] = "1.3.6.1.5.5.7.3.2";

// The hierarchy every row builds on: Root -> Ca -> a leaf; the leaf profile passes both
// profiles as it stands (SAN leaf.example.com, serverAuth, P-256 keys, SHA-256).
constexpr char kBase[] = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+1y", "profile": "leaf",
               "key": {"type": "ec", "curve": "P-256"}},
  "profiles": {
    "root": [{"type": "subjectKeyIdentifier"},
             {"type": "basicConstraints", "critical": true, "ca": true},
             {"type": "keyUsage", "critical": true, "bits": ["keyCertSign", "cRLSign"]}],
    "ca": [{"type": "authorityKeyIdentifier"}, {"type": "subjectKeyIdentifier"},
           {"type": "basicConstraints", "critical": true, "ca": true},
           {"type": "keyUsage", "critical": true, "bits": ["keyCertSign", "cRLSign"]}],
    "leaf": [{"type": "authorityKeyIdentifier"}, {"type": "subjectKeyIdentifier"},
             {"type": "keyUsage", "critical": true, "bits": ["digitalSignature"]},
             {"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]},
             {"type": "subjectAltName", "names": [{"dns": "leaf.example.com"}]}]
  },
  "certs": [
    {"id": "Root", "subject": "CN=Root", "serial": 1, "profile": "root"},
    {"id": "Ca", "subject": "CN=CA", "serial": 2, "issuer": "Root", "profile": "ca"}
  ]
})";

struct Expected {
  Code code;
  int depth;
};

struct RuleCase {
  const char* name;
  // pkigen certificates (a JSON array) added to the base; "Bad..." and "Good..." ids.
  const char* certs;
  const char* bad;  // the path, leaf first, ids separated by spaces
  const char* good;
  std::vector<Expected> rfc5280;  // problems of the bad path in each profile
  std::vector<Expected> webpki;
  PeerName peer = {};
  const char* purpose = "";
  unsigned key_usage = 0;
  const char* keys = "{}";  // pkigen key descriptions
  // libcrypto refuses the bad path itself; the rule backs it up.
  bool libcrypto_refuses_bad = false;
};

const RuleCase kRuleCases[] = {
    // ---- Peer name, purpose and key usage ----
    {"HostOutsideEverySan",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "other.example.com"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kHost, "Leaf.Example.COM."}},
    {"HostOnlyInCommonName",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "subject": "CN=leaf.example.com",
          "extSet": {"subjectAltName": {"names": [{"dns": "other.example.com"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11, "subject": "CN=leaf.example.com"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}, {Code::kCommonNameNotInAltName, 0}},
     {Kind::kHost, "leaf.example.com"}},
    {"WildcardOverPublicSuffix",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "*.co.uk"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "*.co.uk"}, {"dns": "example.co.uk"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kWildcardOverPublicSuffix, 0}},
     {{Code::kWildcardOverPublicSuffix, 0}},
     {Kind::kHost, "example.co.uk"}},
    {"WildcardOverPrivateSuffix",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "*.octocat.github.io"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "*.github.io"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kHost, "octocat.github.io"}},
    {"HostAsIdnaLabels",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "bucher.example"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "xn--bcher-kva.example"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kHost,
      "b\xC3\xBC"
      "cher.example"}},
    {"IpOnlyAsDnsName",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "192.0.2.1"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"ip": "192.0.2.1"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kIp, "192.0.2.1"}},
    {"Ipv6ComparedAsAddress",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"ip": "2001:db8::2"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"ip": "2001:db8::1"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kIp, "2001:DB8:0:0::1"}},
    {"HostGivenAsIpAddress",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"ip": "192.0.2.2"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"ip": "192.0.2.1"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kHost, "192.0.2.1"}},
    {"EmailLocalPartExact",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"email": "alice@example.com"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"email": "Alice@example.com"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kEmail, "Alice@EXAMPLE.com"}},
    {"EmailOnlyInSubject",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "subject": "emailAddress=alice@example.com"},
         {"id": "Good", "issuer": "Ca", "serial": 11, "subject": "emailAddress=alice@example.com",
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"},
                                                   {"email": "alice@example.com"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kPeerNameMismatch, 0}},
     {Kind::kEmail, "alice@example.com"}},
    {"PurposeMissingFromLeaf",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPurposeNotAllowed, 0}},
     {{Code::kPurposeNotAllowed, 0}},
     {},
     kClientAuth},
    {"AnyPurposeOnlyUnderRfc5280",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"extKeyUsage": {"purposes": ["2.5.29.37.0"]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.2"]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafAnyExtendedKeyUsage, 0}, {Code::kPurposeNotAllowed, 0}},
     {},
     kClientAuth},
    {"ServerAuthAskedByWebPkiAlone",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.2"]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kPurposeNotAllowed, 0}}},
    {"PurposeMissingFromCa",
     R"([{"id": "BadCa", "subject": "CN=Email CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.4"]}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=Any CA", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.4", "2.5.29.37.0"]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kPurposeNotAllowed, 1}},
     {{Code::kPurposeNotAllowed, 1}},
     {},
     "1.3.6.1.5.5.7.3.1"},
    {"KeyUsageNotAsserted",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"keyUsage": {"critical": true, "bits": ["digitalSignature", "keyEncipherment"]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kKeyUsageNotAsserted, 0}},
     {{Code::kKeyUsageNotAsserted, 0}},
     {},
     "",
     KU_KEY_ENCIPHERMENT | KU_DIGITAL_SIGNATURE},
    {"KeyUsageAbsentAllowsAll",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11, "extSet": {"keyUsage": null}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kKeyUsageNotAsserted, 0}},
     {{Code::kKeyUsageNotAsserted, 0}},
     {},
     "",
     KU_NON_REPUDIATION},

    // ---- RFC 5280's MUSTs ----
    {"AuthorityKeyIdMissing",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "extSet": {"authorityKeyIdentifier": null}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kAuthorityKeyIdMissing, 0}},
     {{Code::kAuthorityKeyIdMissing, 0}}},
    {"SubjectKeyIdMissingOnCa",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"subjectKeyIdentifier": null}},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11, "extSet": {"subjectKeyIdentifier": null}}])",
     "Bad BadCa Root",
     "Good Ca Root",
     {{Code::kSubjectKeyIdMissing, 1}},
     {{Code::kSubjectKeyIdMissing, 1}}},
    {"KeyCertSignWithoutCa",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"keyUsage": {"critical": true, "bits": ["digitalSignature", "keyCertSign"]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"keyUsage": {"critical": true, "bits": ["digitalSignature", "cRLSign"]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kKeyCertSignWithoutCa, 0}},
     {{Code::kKeyCertSignWithoutCa, 0}}},
    {"SerialZero",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 0}, {"id": "Good", "issuer": "Ca", "serial": 1}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kSerialZero, 0}},
     {{Code::kSerialZero, 0}}},
    {"SerialNegative",
     R"([{"id": "Bad", "issuer": "Ca", "serial": "-5"}, {"id": "Good", "issuer": "Ca", "serial": "5"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kSerialNegative, 0}},
     {{Code::kSerialNegative, 0}}},
    {"SerialOf21Octets",
     R"([{"id": "Bad", "issuer": "Ca", "serial": "0x8000000000000000000000000000000000000001"},
         {"id": "Good", "issuer": "Ca", "serial": "0x7F00000000000000000000000000000000000001"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kSerialTooLong, 0}},
     {{Code::kSerialTooLong, 0}}},
    {"NameConstraintsNotCritical",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "permitted": [{"dns": "example.com"}]}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"dns": "example.com"}]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kNameConstraintsNotCritical, 1}},
     {}},
    {"NameConstraintsEmpty",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "der": "3000", "oid": "2.5.29.30"}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "excluded": [{"dns": "example.org"}]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kNameConstraintsEmpty, 1}},
     {{Code::kNameConstraintsEmpty, 1}}},
    {"EmptySubjectAltNameNotCritical",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "subject": ""},
         {"id": "Good", "issuer": "Ca", "serial": 11, "subject": "",
          "extSet": {"subjectAltName": {"critical": true, "names": [{"dns": "leaf.example.com"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kEmptySubjectAltNameNotCritical, 0}},
     {{Code::kEmptySubjectAltNameNotCritical, 0}}},
    {"EmptySubjectWithoutAltName",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "subject": "", "extSet": {"subjectAltName": null}},
         {"id": "Good", "issuer": "Ca", "serial": 11, "subject": "",
          "extSet": {"subjectAltName": {"critical": true, "names": [{"dns": "leaf.example.com"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kEmptySubjectWithoutAltName, 0}},
     {{Code::kEmptySubjectWithoutAltName, 0}, {Code::kLeafWithoutAltName, 0}}},
    {"DnsNameWithUnderscore",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"dns": "a_b.example.com"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"dns": "a-b.example.com"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kDnsNameMalformed, 0}},
     {{Code::kDnsNameMalformed, 0}}},
    {"WildcardInDnsConstraint",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"dns": "*.example.com"}]}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"ip": "192.0.2.1"}]}}},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"dns": ".example.com"}]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kDnsNameMalformed, 1}},
     {{Code::kDnsNameMalformed, 1}}},
    {"EmailNotAnAddrSpec",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"email": "alice..b@example.com"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"email": "alice.b@example.com"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kEmailMalformed, 0}},
     {{Code::kEmailMalformed, 0}}},
    {"EmailConstraintForms",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"email": "@example.com"}]}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true,
                      "permitted": [{"email": "example.com"}, {"email": ".example.com"}, {"email": "a@example.com"}]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kEmailMalformed, 1}},
     {{Code::kEmailMalformed, 1}}},
    {"IpAddressOfFiveOctets",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"der": "8705C000020100"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"ip": "2001:db8::1"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kIpAddressLength, 0}},
     {{Code::kIpAddressLength, 0}}},
    {"IpConstraintWithoutMask",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"ip": "192.0.2.0"}]}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true,
                      "permitted": [{"ip": "192.0.2.0/24"}, {"ip": "2001:db8::/32"}]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kIpAddressLength, 1}},
     {{Code::kIpAddressLength, 1}}},
    {"NameConstraintsInLeaf",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"dns": "example.com"}]}]},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kNameConstraintsNotInCa, 0}},
     {{Code::kNameConstraintsNotInCa, 0}}},
    {"UriWithoutScheme",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"uri": "leaf.example.com/a"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"uri": "https://leaf.example.com/a"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kUriMalformed, 0}},
     {{Code::kUriMalformed, 0}}},
    {"UriConstraintWithScheme",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"uri": "https://example.com"}]}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"uri": ".example.com"}]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kUriMalformed, 1}},
     {{Code::kUriMalformed, 1}}},
    {"WildcardOverExcludedName",
     R"([{"id": "Constrained", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true,
                      "excluded": [{"dns": "bad.example.com"}, {"dns": ".a.b.example.org"}]}]},
         {"id": "Bad", "issuer": "Constrained", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"dns": "*.Example.com"}]}}},
         {"id": "Good", "issuer": "Constrained", "serial": 11,
          "extSet": {"subjectAltName": {"names": [{"dns": "*.bad.example.com.test"},
                                                   {"dns": "*.b.example.org"}]}}}])",
     "Bad Constrained Root",
     "Good Constrained Root",
     {{Code::kWildcardInExcludedSubtree, 0}},
     {{Code::kWildcardInExcludedSubtree, 0}}},
    {"ExtensionsInVersion2",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "version": 2},
         {"id": "Good", "issuer": "Ca", "serial": 11, "version": 3}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kExtensionsBeforeVersion3, 0}},
     {{Code::kExtensionsBeforeVersion3, 0}, {Code::kLeafNotVersion3, 0}}},
    {"AltNameWithoutEntries",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "extSet": {"subjectAltName": {"names": []}}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kAltNameEmpty, 0}},
     {{Code::kAltNameEmpty, 0}}},
    {"ExtendedKeyUsageWithoutPurposes",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": []}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {{Code::kExtendedKeyUsageEmpty, 1}},
     {{Code::kExtendedKeyUsageEmpty, 1}, {Code::kPurposeNotAllowed, 1}}},
    {"PathLenWithoutCa",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extAdd": [{"type": "basicConstraints", "critical": true, "pathLen": 0}]},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extAdd": [{"type": "basicConstraints", "critical": true}]}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kPathLenWithoutCa, 0}},
     {{Code::kPathLenWithoutCa, 0}}},
    {"CaWithoutKeyUsage",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"keyUsage": null}},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11, "extSet": {"keyUsage": null}}])",
     "Bad BadCa Root",
     "Good Ca Root",
     {{Code::kCaWithoutKeyUsage, 1}},
     {{Code::kCaWithoutKeyUsage, 1}}},
    {"Version1Intermediate",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "version": 1, "ext": []},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad BadCa Root",
     "Good Ca Root",
     {{Code::kAuthorityKeyIdMissing, 1},
      {Code::kSubjectKeyIdMissing, 1},
      {Code::kCaWithoutKeyUsage, 1},
      {Code::kIntermediateNotVersion3, 1}},
     {{Code::kAuthorityKeyIdMissing, 1},
      {Code::kSubjectKeyIdMissing, 1},
      {Code::kCaWithoutKeyUsage, 1},
      {Code::kIntermediateNotVersion3, 1},
      {Code::kBasicConstraintsMissing, 1}},
     {},
     "",
     0,
     "{}",
     true},

    // ---- The Web PKI's rules ----
    {"BasicConstraintsNotCriticalOnCa",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"basicConstraints": {"ca": true}}},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad BadCa Root",
     "Good Ca Root",
     {},
     {{Code::kBasicConstraintsNotCritical, 1}}},
    {"PolicyConstraintsNotCritical",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "policyConstraints", "inhibitPolicyMapping": 1}]},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "policyConstraints", "critical": true, "inhibitPolicyMapping": 1}]},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {},
     {{Code::kPolicyConstraintsNotCritical, 1}}},
    {"RootWithExtendedKeyUsage",
     R"([{"id": "BadRoot", "subject": "CN=Root 2", "serial": 3, "profile": "root",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]},
         {"id": "Bad", "issuer": "BadRoot", "serial": 10},
         {"id": "Good", "issuer": "Root", "serial": 11}])",
     "Bad BadRoot",
     "Good Root",
     {},
     {{Code::kRootHasExtendedKeyUsage, 1}}},
    // A self-signed root that is not the trust anchor is held to the root CA profile; as
    // the anchor it is not (libcrypto never takes it for anything else).
    {"RootAuthorityKeyIdWithIssuer",
     R"([{"id": "BadRoot", "subject": "CN=Root 2", "serial": 3, "profile": "root",
          "extAdd": [{"type": "authorityKeyIdentifier", "issuer": ["CN=Root 2"], "serial": 3}]},
         {"id": "Cross", "subject": "CN=Root 2", "serial": 4, "issuer": "Root", "profile": "ca",
          "key": "BadRoot"}])",
     "BadRoot Cross",
     "BadRoot",
     {},
     {{Code::kRootAuthorityKeyIdNotOwn, 0}},
     {},
     "",
     0,
     "{}",
     true},
    {"Rsa1024",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "key": "Rsa1024"},
         {"id": "Good", "issuer": "Ca", "serial": 11, "key": "Rsa2048"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kRsaModulusTooSmall, 0}},
     {},
     "",
     0,
     R"({"Rsa1024": {"type": "rsa", "bits": 1024}, "Rsa2048": {"type": "rsa", "bits": 2048}})"},
    {"Rsa2047",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "key": "Rsa2047"},
         {"id": "Good", "issuer": "Ca", "serial": 11, "key": "Rsa3072"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kRsaModulusTooSmall, 0}},
     {},
     "",
     0,
     R"({"Rsa2047": {"type": "rsa", "bits": 2047}, "Rsa3072": {"type": "rsa", "bits": 3072}})"},
    {"RsaModulusNotMultipleOf8",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "key": "Rsa2052"},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "key": "Rsa2048"},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {},
     {{Code::kRsaModulusNotMultipleOf8, 1}},
     {},
     "",
     0,
     R"({"Rsa2052": {"type": "rsa", "bits": 2052}, "Rsa2048": {"type": "rsa", "bits": 2048}})"},
    {"EcdsaOnP192",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "key": "P192"},
         {"id": "Good", "issuer": "Ca", "serial": 11, "key": "P384"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kCurveNotAllowed, 0}},
     {},
     "",
     0,
     R"({"P192": {"type": "ec", "curve": "P-192"}, "P384": {"type": "ec", "curve": "P-384"}})"},
    {"Ed25519Key",
     R"([{"id": "BadRoot", "subject": "CN=Root 2", "serial": 3, "profile": "root", "key": "Ed"},
         {"id": "Bad", "issuer": "BadRoot", "serial": 10},
         {"id": "GoodRoot", "subject": "CN=Root 3", "serial": 4, "profile": "root", "key": "P521"},
         {"id": "Good", "issuer": "GoodRoot", "serial": 11}])",
     "Bad BadRoot",
     "Good GoodRoot",
     {},
     {{Code::kKeyTypeNotAllowed, 1}},
     {},
     "",
     0,
     R"({"Ed": {"type": "ed25519"}, "P521": {"type": "ec", "curve": "P-521"}})"},
    {"Sha1SignatureOnlyByAnchorOnItself",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "digest": "sha1"},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodRoot", "subject": "CN=Root 3", "serial": 4, "profile": "root", "digest": "sha1"},
         {"id": "Good", "issuer": "GoodRoot", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodRoot",
     {},
     {{Code::kWeakSignatureDigest, 1}}},
    {"LeafVersion1",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "version": 1, "ext": []},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {{Code::kAuthorityKeyIdMissing, 0}},
     {{Code::kAuthorityKeyIdMissing, 0},
      {Code::kLeafWithoutExtendedKeyUsage, 0},
      {Code::kLeafNotVersion3, 0},
      {Code::kLeafWithoutAltName, 0}}},
    {"LeafIsCa",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extAdd": [{"type": "basicConstraints", "critical": true, "ca": true}]},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extAdd": [{"type": "basicConstraints", "critical": true, "caFalseExplicit": true}]}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafIsCa, 0}},
     {Kind::kHost, "leaf.example.com"}},
    {"LeafWithoutAltName",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "extSet": {"subjectAltName": null}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafWithoutAltName, 0}}},
    {"LeafWithoutExtendedKeyUsage",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "extSet": {"extKeyUsage": null}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafWithoutExtendedKeyUsage, 0}}},
    {"LeafExtendedKeyUsageCritical",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"extKeyUsage": {"critical": true, "purposes": ["1.3.6.1.5.5.7.3.1"]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafExtendedKeyUsageCritical, 0}}},
    {"LeafAnyExtendedKeyUsage",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.1", "2.5.29.37.0"]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafAnyExtendedKeyUsage, 0}}},
    {"CommonNameCaseDiffers",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "subject": "CN=Leaf.example.com"},
         {"id": "Good", "issuer": "Ca", "serial": 11, "subject": "CN=leaf.example.com"}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kCommonNameNotInAltName, 0}}},
    {"CommonNameIpNotCanonical",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10, "subject": "CN=2001:DB8:0::1",
          "extSet": {"subjectAltName": {"names": [{"ip": "2001:db8::1"}]}}},
         {"id": "Good", "issuer": "Ca", "serial": 11, "subject": "CN=2001:db8::1",
          "extSet": {"subjectAltName": {"names": [{"ip": "2001:db8::1"}]}}}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kCommonNameNotInAltName, 0}}},
    {"AuthorityInfoAccessMalformed",
     R"([{"id": "Bad", "issuer": "Ca", "serial": 10,
          "extAdd": [{"type": "authorityInfoAccess", "oid": "1.3.6.1.5.5.7.1.1", "der": "3003020101"}]},
         {"id": "Good", "issuer": "Ca", "serial": 11,
          "extAdd": [{"type": "authorityInfoAccess", "access": [
              {"method": "caIssuers", "location": {"uri": "http://ca.example.com/ca.crt"}},
              {"method": "ocsp", "location": {"uri": "http://ocsp.example.com"}}]}]}])",
     "Bad Ca Root",
     "Good Ca Root",
     {},
     {{Code::kAuthorityInfoAccessMalformed, 0}}},

    // ---- A CA certificate asked about: under webpki, the CA certificate rules ----
    {"CaLeafKeyUsageWithoutKeyCertSign",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"keyUsage": {"critical": true, "bits": ["cRLSign"]}}}])",
     "BadCa Root",
     "Ca Root",
     {},
     {{Code::kCaKeyUsageIncomplete, 0}}},
    {"CaLeafKeyUsageNotCritical",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"keyUsage": {"bits": ["keyCertSign", "cRLSign"]}}}])",
     "BadCa Root",
     "Ca Root",
     {},
     {{Code::kCaKeyUsageNotCritical, 0}}},
    {"CaLeafBasicConstraintsNotCritical",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"basicConstraints": {"ca": true}}}])",
     "BadCa Root",
     "Ca Root",
     {},
     {{Code::kBasicConstraintsNotCritical, 0}}},
    {"CaLeafExtendedKeyUsageWithoutServerAuth",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.4"]}]},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"]}]}])",
     "BadCa Root",
     "GoodCa Root",
     {},
     {{Code::kPurposeNotAllowed, 0}}},
    {"CaTrustedDirectlyWithExtendedKeyUsage",
     R"([{"id": "BadRoot", "subject": "CN=Root 2", "serial": 3, "profile": "root",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]}])",
     "BadRoot",
     "Root",
     {},
     {{Code::kRootHasExtendedKeyUsage, 0}}},
    {"IntermediateKeyUsageWithoutCrlSign",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"keyUsage": {"critical": true, "bits": ["keyCertSign"]}}},
         {"id": "Bad", "issuer": "BadCa", "serial": 10}, {"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Bad BadCa Root",
     "Good Ca Root",
     {},
     {{Code::kCaKeyUsageIncomplete, 1}}},
    {"IntermediateKeyUsageBeyondCaBits",
     R"([{"id": "BadCa", "subject": "CN=CA 2", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"keyUsage": {"critical": true, "bits": ["keyCertSign", "cRLSign", "keyEncipherment"]}}},
         {"id": "Bad", "issuer": "BadCa", "serial": 10},
         {"id": "GoodCa", "subject": "CN=CA 3", "issuer": "Root", "serial": 4, "profile": "ca",
          "extSet": {"keyUsage": {"critical": true, "bits": ["digitalSignature", "keyCertSign", "cRLSign"]}}},
         {"id": "Good", "issuer": "GoodCa", "serial": 11}])",
     "Bad BadCa Root",
     "Good GoodCa Root",
     {},
     {{Code::kCaKeyUsageForbiddenBits, 1}}},
    // Asked for a peer name or a purpose, a CA is asked about as a subscriber certificate.
    {"CaLeafAskedForHost",
     R"([{"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Ca Root",
     "Good Ca Root",
     {{Code::kPeerNameMismatch, 0}},
     {{Code::kLeafIsCa, 0},
      {Code::kPeerNameMismatch, 0},
      {Code::kLeafWithoutExtendedKeyUsage, 0},
      {Code::kLeafWithoutAltName, 0},
      {Code::kCommonNameNotInAltName, 0}},
     {Kind::kHost, "leaf.example.com"}},
    {"CaLeafAskedForPurpose",
     R"([{"id": "Good", "issuer": "Ca", "serial": 11}])",
     "Ca Root",
     "Good Ca Root",
     {},
     {{Code::kLeafIsCa, 0},
      {Code::kLeafWithoutExtendedKeyUsage, 0},
      {Code::kLeafWithoutAltName, 0},
      {Code::kCommonNameNotInAltName, 0}},
     {},
     "1.3.6.1.5.5.7.3.1"},

    // ---- Trust anchors are inputs: the same certificate refused as an intermediate ----
    {"AnchorBasicConstraintsNotCritical",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"basicConstraints": {"ca": true}}},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {},
     {{Code::kBasicConstraintsNotCritical, 1}}},
    {"AnchorWithoutBasicConstraints",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"basicConstraints": null}},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {{Code::kKeyCertSignWithoutCa, 1}},
     {{Code::kKeyCertSignWithoutCa, 1}, {Code::kBasicConstraintsMissing, 1}},
     {},
     "",
     0,
     "{}",
     true},
    {"AnchorAuthorityKeyIdIssuerAndSerial",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"authorityKeyIdentifier": {"keyid": false, "issuer": ["CN=Root"], "serial": 1}}},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {{Code::kAuthorityKeyIdMissing, 1}},
     {{Code::kAuthorityKeyIdMissing, 1}}},
    {"AnchorWithoutSubjectKeyId",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extSet": {"subjectKeyIdentifier": null}},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {{Code::kSubjectKeyIdMissing, 1}},
     {{Code::kSubjectKeyIdMissing, 1}}},
    {"AnchorSerialZero",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 0, "profile": "ca"},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {{Code::kSerialZero, 1}},
     {{Code::kSerialZero, 1}}},
    {"AnchorNameConstraintsNotCritical",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "permitted": [{"dns": "example.com"}]}]},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {{Code::kNameConstraintsNotCritical, 1}},
     {}},
    {"AnchorNameConstraintsEmpty",
     R"([{"id": "Odd", "subject": "CN=Odd CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "critical": true, "der": "3000", "oid": "2.5.29.30"}]},
         {"id": "Bad", "issuer": "Odd", "serial": 10}, {"id": "Good", "issuer": "Odd", "serial": 11}])",
     "Bad Odd Root",
     "Good Odd",
     {{Code::kNameConstraintsEmpty, 1}},
     {{Code::kNameConstraintsEmpty, 1}}},
    // A root of the old form: serial 0, no subject key identifier, basicConstraints not
    // critical, an authority key identifier of issuer and serial. The cross-certificate of
    // its name and key in that form is refused as an intermediate; the root as the anchor.
    {"AnchorOfTheOldForm",
     R"([{"id": "OldRoot", "subject": "CN=Old Root", "serial": 0,
          "ext": [{"type": "basicConstraints", "ca": true},
                  {"type": "keyUsage", "critical": true, "bits": ["keyCertSign", "cRLSign"]},
                  {"type": "authorityKeyIdentifier", "keyid": false, "issuer": ["CN=Old Root"],
                   "serial": 0}]},
         {"id": "OldCross", "subject": "CN=Old Root", "issuer": "Root", "serial": 0, "key": "OldRoot",
          "ext": [{"type": "basicConstraints", "ca": true},
                  {"type": "keyUsage", "critical": true, "bits": ["keyCertSign", "cRLSign"]},
                  {"type": "authorityKeyIdentifier", "keyid": false, "issuer": ["CN=Root"],
                   "serial": 1}]},
         {"id": "Good", "issuer": "OldRoot", "serial": 11}])",
     "Good OldCross Root",
     "Good OldRoot",
     {{Code::kAuthorityKeyIdMissing, 1}, {Code::kSubjectKeyIdMissing, 1}, {Code::kSerialZero, 1}},
     {{Code::kAuthorityKeyIdMissing, 1},
      {Code::kSubjectKeyIdMissing, 1},
      {Code::kSerialZero, 1},
      {Code::kBasicConstraintsNotCritical, 1}}},
    // What the anchor imposes on the path is still judged: its key and extended key usage
    // under webpki, its name constraints in both profiles.
    {"AnchorRsa1024",
     R"([{"id": "WeakRoot", "subject": "CN=Weak Root", "serial": 3, "profile": "root", "key": "Rsa1024"},
         {"id": "Bad", "issuer": "WeakRoot", "serial": 10}, {"id": "Good", "issuer": "Root", "serial": 11}])",
     "Bad WeakRoot",
     "Good Root",
     {},
     {{Code::kRsaModulusTooSmall, 1}},
     {},
     "",
     0,
     R"({"Rsa1024": {"type": "rsa", "bits": 1024}})"},
    {"AnchorExtendedKeyUsageWithoutServerAuth",
     R"([{"id": "MailCa", "subject": "CN=Mail CA", "issuer": "Root", "serial": 3, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.4"]}]},
         {"id": "Bad", "issuer": "MailCa", "serial": 10},
         {"id": "TlsCa", "subject": "CN=TLS CA", "issuer": "Root", "serial": 4, "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1"]}]},
         {"id": "Good", "issuer": "TlsCa", "serial": 11}])",
     "Bad MailCa",
     "Good TlsCa",
     {},
     {{Code::kPurposeNotAllowed, 1}}},
    {"AnchorExclusionAgainstWildcard",
     R"([{"id": "Constrained", "subject": "CN=Constrained", "issuer": "Root", "serial": 3,
          "profile": "ca",
          "extAdd": [{"type": "nameConstraints", "excluded": [{"dns": "bad.example.com"}]}]},
         {"id": "Bad", "issuer": "Constrained", "serial": 10,
          "extSet": {"subjectAltName": {"names": [{"dns": "*.example.com"}]}}},
         {"id": "Good", "issuer": "Constrained", "serial": 11}])",
     "Bad Constrained",
     "Good Constrained",
     {{Code::kWildcardInExcludedSubtree, 0}},
     {{Code::kWildcardInExcludedSubtree, 0}}},
};

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct CrlFree {
  void operator()(X509_CRL* p) const { X509_CRL_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;

Cert ParseCert(const pkigen::Bytes& der) {
  const unsigned char* p = der.data();
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// A generator holding the base hierarchy and the given certificates, CRLs and keys.
std::unique_ptr<pkigen::Generator> Scenario(const char* certs, const char* keys,
                                            const char* crls = "[]") {
  nlohmann::json scenario = nlohmann::json::parse(kBase);
  for (auto c : nlohmann::json::parse(certs)) {
    // A subject of its own, without a common name the Web PKI would hold to the entries.
    if (!c.contains("subject")) c["subject"] = "O=Test, OU=" + c.at("id").get<std::string>();
    scenario["certs"].push_back(c);
  }
  scenario["keys"] = nlohmann::json::parse(keys);
  scenario["crls"] = nlohmann::json::parse(crls);
  auto gen = std::make_unique<pkigen::Generator>(OSTREL_RULES_KEY_DIR);
  gen->AddText(scenario.dump(), "rule scenario");
  return gen;
}

std::vector<Cert> Path(pkigen::Generator& gen, const std::string& ids) {
  std::vector<Cert> path;
  std::istringstream in(ids);
  for (std::string id; in >> id;) {
    path.push_back(ParseCert(gen.Der(id)));
    if (!path.back()) ADD_FAILURE() << "libcrypto cannot read " << id;
  }
  return path;
}

std::string Describe(const std::vector<std::pair<int, int>>& problems) {
  std::string out = "{";
  for (const auto& [code, depth] : problems) {
    const char* name = ostrel::pki::RuleName(static_cast<Code>(code));
    out += std::string(" ") + (name != nullptr ? name : std::to_string(code).c_str()) + "@" +
           std::to_string(depth);
  }
  return out + " }";
}

// The (code, depth) pairs, sorted, so that the order rules run in does not matter.
std::vector<std::pair<int, int>> Found(const std::vector<X509*>& path, const RuleCase& c,
                                       Profile profile) {
  RuleOptions options;
  options.profile = profile;
  options.peer = c.peer;
  options.purpose = c.purpose;
  options.key_usage = c.key_usage;
  std::vector<std::pair<int, int>> out;
  for (const Problem& p : ostrel::pki::CheckPath(path, options)) {
    out.emplace_back(static_cast<int>(p.code), p.depth);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<int, int>> Sorted(const std::vector<Expected>& expected) {
  std::vector<std::pair<int, int>> out;
  for (const Expected& e : expected) out.emplace_back(static_cast<int>(e.code), e.depth);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<X509*> Raw(const std::vector<Cert>& path) {
  std::vector<X509*> out;
  for (const Cert& c : path) out.push_back(c.get());
  return out;
}

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

// libcrypto's own verdict on a path, as the verifier asks it (policy checking with any
// policy acceptable), at the current time: 0 when it accepts, else its error (-1 if it
// gives none).
int LibcryptoError(const std::vector<Cert>& path) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, path.back().get());
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (std::size_t i = 1; i + 1 < path.size(); ++i) sk_X509_push(untrusted, path[i].get());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, path.front().get(), untrusted);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_add0_policy(param, OBJ_nid2obj(NID_any_policy));
  const bool ok = X509_verify_cert(ctx) == 1;
  const int error = ok ? 0 : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  return ok ? 0 : (error != 0 ? error : -1);
}

class ProfileRuleTest : public testing::TestWithParam<RuleCase> {};

// Each path is one libcrypto accepts, so that the rules are what refuses it.
TEST_P(ProfileRuleTest, LibcryptoAcceptsBothPaths) {
  const RuleCase& c = GetParam();
  const auto gen = Scenario(c.certs, c.keys);
  const int bad = LibcryptoError(Path(*gen, c.bad));
  const int good = LibcryptoError(Path(*gen, c.good));
  EXPECT_EQ(good, 0) << X509_verify_cert_error_string(good);
  if (c.libcrypto_refuses_bad) {
    EXPECT_NE(bad, 0);
  } else {
    EXPECT_EQ(bad, 0) << X509_verify_cert_error_string(bad);
  }
}

TEST_P(ProfileRuleTest, BreaksOnlyItsRuleAndItsTwinPasses) {
  const RuleCase& c = GetParam();
  const auto gen = Scenario(c.certs, c.keys);
  const std::vector<Cert> bad = Path(*gen, c.bad);
  const std::vector<Cert> good = Path(*gen, c.good);
  const struct {
    Profile profile;
    const char* name;
    const std::vector<Expected>& expected;
  } profiles[] = {{Profile::kRfc5280, "rfc5280", c.rfc5280},
                  {Profile::kWebPki, "webpki", c.webpki}};
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.name);
    const auto found_bad = Found(Raw(bad), c, p.profile);
    EXPECT_EQ(found_bad, Sorted(p.expected))
        << "found " << Describe(found_bad) << ", expected " << Describe(Sorted(p.expected));
    const auto found_good = Found(Raw(good), c, p.profile);
    EXPECT_TRUE(found_good.empty()) << "the twin: " << Describe(found_good);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileRuleTest, testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The details a problem's words are made from.
TEST(ProfileRules, ProblemsCarryTheirDetails) {
  const auto gen = Scenario(R"([
      {"id": "Long", "issuer": "Ca", "serial": "0x8000000000000000000000000000000000000001",
       "key": "Rsa1024", "subject": "CN=Wrong",
       "extSet": {"keyUsage": {"critical": true, "bits": ["keyAgreement"]}}}])",
                            R"({"Rsa1024": {"type": "rsa", "bits": 1024}})");
  const std::vector<Cert> path = Path(*gen, "Long Ca Root");
  RuleOptions options;
  options.profile = Profile::kWebPki;
  options.peer = {Kind::kHost, "other.example.com"};
  options.key_usage = KU_DIGITAL_SIGNATURE | KU_KEY_AGREEMENT;
  std::vector<Problem> problems = ostrel::pki::CheckPath(Raw(path), options);
  auto find = [&](Code code) {
    for (const Problem& p : problems) {
      if (p.code == code) return p;
    }
    ADD_FAILURE() << "no " << ostrel::pki::RuleName(code);
    return Problem();
  };
  const Problem serial = find(Code::kSerialTooLong);
  EXPECT_EQ(serial.value, 21);
  EXPECT_EQ(serial.limit, 20);
  const Problem rsa = find(Code::kRsaModulusTooSmall);
  EXPECT_EQ(rsa.value, 1024);
  EXPECT_EQ(rsa.limit, 2048);
  EXPECT_EQ(find(Code::kKeyUsageNotAsserted).value, KU_DIGITAL_SIGNATURE);
  EXPECT_EQ(find(Code::kPeerNameMismatch).detail, "other.example.com");
  EXPECT_EQ(find(Code::kCommonNameNotInAltName).detail, "Wrong");
  EXPECT_EQ(ostrel::RuleProblemText(serial),
            "serial number is 21 octets long; RFC 5280 allows at most 20");
  EXPECT_EQ(ostrel::RuleProblemText(rsa),
            "RSA key of 1024 bits; the Web PKI requires at least 2048");
  EXPECT_EQ(ostrel::RuleProblemText(find(Code::kKeyUsageNotAsserted)),
            "its key usage does not assert digitalSignature (RFC 5280 section 4.2.1.3)");
}

// A certificate given as its own trust anchor is the leaf: the root's rules (no
// extended key usage) do not contradict the leaf's (one that holds the purpose).
TEST(ProfileRules, LeafTrustedDirectly) {
  const auto gen = Scenario(R"([{"id": "Alone", "serial": 12, "subject": "CN=leaf.example.com",
                                 "extSet": {"authorityKeyIdentifier": null}}])",
                            "{}");
  const std::vector<Cert> path = Path(*gen, "Alone");
  for (Profile profile : {Profile::kRfc5280, Profile::kWebPki}) {
    RuleOptions options;
    options.profile = profile;
    options.peer = {Kind::kHost, "leaf.example.com"};
    EXPECT_TRUE(ostrel::pki::CheckPath(Raw(path), options).empty());
    options.peer = {Kind::kHost, "other.example.com"};
    const std::vector<Problem> problems = ostrel::pki::CheckPath(Raw(path), options);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].code, Code::kPeerNameMismatch);
  }
  EXPECT_TRUE(ostrel::pki::CheckPath({}, RuleOptions()).empty());
}

// The key usage problems of a CA name the bits concerned.
TEST(ProfileRules, CaKeyUsageProblemsNameTheBits) {
  const auto gen = Scenario(R"([{"id": "OddCa", "subject": "CN=Odd CA", "issuer": "Root",
      "serial": 3, "profile": "ca",
      "extSet": {"keyUsage": {"critical": true, "bits": ["cRLSign", "keyEncipherment", "keyAgreement"]}}}])",
                            "{}");
  const std::vector<Cert> path = Path(*gen, "OddCa Root");
  RuleOptions options;
  options.profile = Profile::kWebPki;
  std::vector<std::pair<Code, long long>> found;
  for (const Problem& p : ostrel::pki::CheckPath(Raw(path), options)) {
    EXPECT_EQ(p.depth, 0);
    found.emplace_back(p.code, p.value);
  }
  const std::vector<std::pair<Code, long long>> expected = {
      {Code::kCaKeyUsageIncomplete, KU_KEY_CERT_SIGN},
      {Code::kCaKeyUsageForbiddenBits, KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT}};
  EXPECT_EQ(found, expected);
  Problem p;
  p.code = Code::kCaKeyUsageForbiddenBits;
  p.value = KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT;
  EXPECT_EQ(ostrel::RuleProblemText(p),
            "key usage of a CA certificate asserts keyEncipherment, keyAgreement; the Web PKI "
            "allows only digitalSignature, keyCertSign and cRLSign");
}

// A non-critical nameConstraints passes the rules of webpki because libcrypto applies it
// all the same, in an intermediate and in the trust anchor: a name outside it is refused.
TEST(ProfileRules, NonCriticalNameConstraintsStillBindThePath) {
  const auto gen = Scenario(R"([
      {"id": "NcCa", "subject": "CN=NC CA", "issuer": "Root", "serial": 3, "profile": "ca",
       "extAdd": [{"type": "nameConstraints", "permitted": [{"dns": "example.com"}]}]},
      {"id": "Inside", "issuer": "NcCa", "serial": 10},
      {"id": "Outside", "issuer": "NcCa", "serial": 11,
       "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.org"}]}}}])",
                            "{}");
  for (const char* anchor : {" NcCa Root", " NcCa"}) {
    SCOPED_TRACE(anchor);
    EXPECT_EQ(LibcryptoError(Path(*gen, std::string("Inside") + anchor)), 0);
    EXPECT_EQ(LibcryptoError(Path(*gen, std::string("Outside") + anchor)),
              X509_V_ERR_PERMITTED_VIOLATION);
  }
}

// Every root of Debian's CA bundle as the trust anchor of a leaf that meets every rule,
// and asked about itself: in neither profile is the root judged for its form. Under webpki
// only its key (size, curve, type) and extended key usage may be refused. The leaf bears
// the root's name as its issuer and is signed by a key of its own: the rules read what
// the certificates say and check no signature.
Cert LeafUnder(const X509* root, EVP_PKEY* key) {
  Cert leaf(X509_new());
  X509_set_version(leaf.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(leaf.get()), 0x1234);
  X509_set_issuer_name(leaf.get(), X509_get_subject_name(root));
  X509_NAME* subject = X509_get_subject_name(leaf.get());
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("leaf.example.com"), -1, -1, 0);
  // Valid from a day after the root's notBefore, for 90 days or until the root expires.
  std::tm tm{};
  time_t from = 0;
  time_t until = 0;
  if (ASN1_TIME_to_tm(X509_get0_notBefore(root), &tm) == 1) from = timegm(&tm) + 86400;
  if (ASN1_TIME_to_tm(X509_get0_notAfter(root), &tm) == 1) until = timegm(&tm);
  until = std::min(until, from + 90 * 86400);
  ASN1_TIME_set(X509_getm_notBefore(leaf.get()), from);
  ASN1_TIME_set(X509_getm_notAfter(leaf.get()), until);
  X509_set_pubkey(leaf.get(), key);
  // The authority key identifier: the root's own, or the SHA-1 of its key.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  AUTHORITY_KEYID* akid = AUTHORITY_KEYID_new();
  const ASN1_OCTET_STRING* root_ski = X509_get0_subject_key_id(const_cast<X509*>(root));
  if (root_ski != nullptr) {
    akid->keyid = ASN1_OCTET_STRING_dup(root_ski);
  } else if (X509_pubkey_digest(root, EVP_sha1(), digest, &length) == 1) {
    akid->keyid = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(akid->keyid, digest, static_cast<int>(length));
  }
  X509_add1_ext_i2d(leaf.get(), NID_authority_key_identifier, akid, 0, X509V3_ADD_DEFAULT);
  AUTHORITY_KEYID_free(akid);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, nullptr, leaf.get(), nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {{NID_subject_key_identifier, "hash"},
                                                    {NID_key_usage, "critical,digitalSignature"},
                                                    {NID_ext_key_usage, "serverAuth"},
                                                    {NID_subject_alt_name, "DNS:leaf.example.com"}};
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    EXPECT_NE(ext, nullptr) << OBJ_nid2sn(nid);
    X509_add_ext(leaf.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(leaf.get(), key, EVP_sha256());
  return leaf;
}

bool KeyOrExtendedKeyUsageProblem(Code code) {
  switch (code) {
    case Code::kRsaModulusTooSmall:
    case Code::kRsaModulusNotMultipleOf8:
    case Code::kCurveNotAllowed:
    case Code::kKeyTypeNotAllowed:
    case Code::kRootHasExtendedKeyUsage:
    case Code::kPurposeNotAllowed:
      return true;
    default:
      return false;
  }
}

TEST(ProfileRules, SystemRootsAreInputs) {
  std::ifstream file(OSTREL_CA_BUNDLE, std::ios::binary);
  ASSERT_TRUE(file) << OSTREL_CA_BUNDLE;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<Cert> roots;
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
  while (X509* root = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    roots.emplace_back(root);
  }
  ERR_clear_error();
  // Every block of the file read, none passed over.
  std::size_t blocks = 0;
  for (std::size_t at = text.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = text.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++blocks;
  }
  ASSERT_GT(blocks, 0u);
  ASSERT_EQ(roots.size(), blocks);

  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"),
                                                                &EVP_PKEY_free);
  ASSERT_TRUE(key);
  for (const Cert& root : roots) {
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(root.get()), name, sizeof name);
    SCOPED_TRACE(name);
    const Cert leaf = LeafUnder(root.get(), key.get());
    for (Profile profile : {Profile::kRfc5280, Profile::kWebPki}) {
      SCOPED_TRACE(profile == Profile::kWebPki ? "webpki" : "rfc5280");
      RuleOptions options;
      options.profile = profile;
      const std::vector<X509*> paths[] = {{leaf.get(), root.get()}, {root.get()}};
      for (const std::vector<X509*>& path : paths) {
        const int anchor = static_cast<int>(path.size()) - 1;
        for (const Problem& p : ostrel::pki::CheckPath(path, options)) {
          const bool allowed = profile == Profile::kWebPki && p.depth == anchor &&
                               KeyOrExtendedKeyUsageProblem(p.code);
          EXPECT_TRUE(allowed) << "path of " << path.size() << ": " << ostrel::pki::RuleName(p.code)
                               << "@" << p.depth;
        }
      }
    }
  }
}

// The words say whether the name is a subjectAltName entry or a constraint.
TEST(RuleText, NamesSayWhereTheyStand) {
  const struct {
    Code code;
    const char* detail;
    long long value;
    long long limit;
    const char* text;
  } kCases[] = {
      {Code::kDnsNameMalformed, "a_b.example", 0, 0,
       "the DNS name 'a_b.example' of a subjectAltName entry is not in the preferred name "
       "syntax (RFC 5280 section 4.2.1.6)"},
      {Code::kDnsNameMalformed, "*.example", 1, 0,
       "the DNS name '*.example' of a name constraint is not in the preferred name syntax "
       "(RFC 5280 section 4.2.1.6)"},
      {Code::kEmailMalformed, "@example", 1, 0,
       "the email address '@example' of a name constraint is not a well-formed mailbox (RFC "
       "5280 section 4.2.1.6)"},
      {Code::kIpAddressLength, "", 5, 0,
       "an iPAddress subjectAltName entry of 5 octets; RFC 5280 allows 4 or 16"},
      {Code::kIpAddressLength, "", 1, 0,
       "an iPAddress subjectAltName entry of 1 octet; RFC 5280 allows 4 or 16"},
      {Code::kIpAddressLength, "", 4, 1,
       "an iPAddress name constraint of 4 octets; RFC 5280 allows 8 or 32"},
      {Code::kWildcardInExcludedSubtree, "*.example.com", 1, 0,
       "the wildcard entry '*.example.com' covers a name that the name constraints of its "
       "issuer exclude (RFC 5280 section 6.1.3 (b))"},
  };
  for (const auto& c : kCases) {
    Problem p;
    p.code = c.code;
    p.detail = c.detail;
    p.value = c.value;
    p.limit = c.limit;
    EXPECT_EQ(ostrel::RuleProblemText(p), c.text);
  }
}

// ---- CRLs ----

struct CrlCase {
  const char* name;
  const char* crl;  // a pkigen CRL issued by Ca
  std::vector<Code> expected;
};

const CrlCase kCrlCases[] = {
    {"WithCrlNumber", R"({"id": "X", "issuer": "Ca"})", {}},
    {"DeltaWithCrlNumber",
     R"({"id": "X", "issuer": "Ca",
         "extAdd": [{"type": "deltaCRLIndicator", "critical": true, "number": 1}]})",
     {}},
    {"WithoutCrlNumber",
     R"({"id": "X", "issuer": "Ca", "extSet": {"cRLNumber": null}})",
     {Code::kCrlNumberMissing}},
    {"Version1", R"({"id": "X", "issuer": "Ca", "version": 1})", {Code::kCrlNumberMissing}},
    {"CriticalCrlNumber",
     R"({"id": "X", "issuer": "Ca", "extSet": {"cRLNumber": {"critical": true, "number": 7}}})",
     {Code::kCrlNumberCritical}},
};

void PrintTo(const CrlCase& c, std::ostream* out) { *out << c.name; }

class CrlRuleTest : public testing::TestWithParam<CrlCase> {};

TEST_P(CrlRuleTest, CrlNumberPresentAndNotCritical) {
  const CrlCase& c = GetParam();
  nlohmann::json crls = nlohmann::json::array();
  crls.push_back(nlohmann::json::parse(c.crl));
  crls[0]["thisUpdate"] = "now-1d";
  crls[0]["nextUpdate"] = "now+7d";
  const auto gen = Scenario("[]", "{}", crls.dump().c_str());
  const pkigen::Bytes der = gen->Der("X");
  const unsigned char* p = der.data();
  const std::unique_ptr<X509_CRL, CrlFree> crl(
      d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(crl);
  const ostrel::pki::CrlFacts facts = ostrel::pki::CrlFacts::FromCrl(crl.get());
  for (Profile profile : {Profile::kRfc5280, Profile::kWebPki}) {
    std::vector<Code> found;
    for (const Problem& problem : ostrel::pki::CheckCrl(facts, profile)) {
      found.push_back(problem.code);
      EXPECT_EQ(problem.depth, -1);
    }
    EXPECT_EQ(found, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CrlRuleTest, testing::ValuesIn(kCrlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Name syntax ----

struct SyntaxCase {
  const char* text;
  bool host;
  bool alt_name;    // as a dNSName subjectAltName entry
  bool constraint;  // as a dNSName constraint
};

const SyntaxCase kDnsSyntax[] = {
    {"example.com", true, true, true},
    {"a-b.c0.example", true, true, true},
    {"xn--bcher-kva.example", true, true, true},
    {"0.example", true, true, true},
    {"localhost", true, true, true},
    {"", false, false, true},
    {".example.com", false, false, true},
    {"example.com.", false, false, false},
    {"example..com", false, false, false},
    {"a_b.example.com", false, false, false},
    {"-a.example.com", false, false, false},
    {"a-.example.com", false, false, false},
    {"a b.example.com", false, false, false},
    {"*.example.com", false, true, false},
    {"*", false, false, false},
    {"*.", false, false, false},
    {"a.*.example.com", false, false, false},
    {"w*.example.com", false, false, false},
    {"**.example.com", false, false, false},
    {"b\xC3\xBC"
     "cher.example",
     false, false, false},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example", true, true, true},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example", false, false,
     false},
};

TEST(NameSyntax, DnsNamesInEachForm) {
  for (const SyntaxCase& c : kDnsSyntax) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ostrel::pki::IsDnsName(c.text, DnsForm::kHost), c.host);
    EXPECT_EQ(ostrel::pki::IsDnsName(c.text, DnsForm::kSubjectAltName), c.alt_name);
    EXPECT_EQ(ostrel::pki::IsDnsName(c.text, DnsForm::kConstraint), c.constraint);
  }
  EXPECT_FALSE(ostrel::pki::IsDnsName(std::string_view("a\0b.example", 11), DnsForm::kHost));
  std::string long_name;
  for (int i = 0; i < 63; ++i) long_name += "a.";
  EXPECT_TRUE(ostrel::pki::IsDnsName(long_name + "abc", DnsForm::kHost));  // 129 characters
  long_name += long_name;                                                  // 252
  EXPECT_FALSE(ostrel::pki::IsDnsName(long_name + "ab", DnsForm::kHost));  // 254
}

struct EmailCase {
  const char* text;
  bool mailbox;
  bool constraint;
};

const EmailCase kEmailSyntax[] = {
    {"alice@example.com", true, true},
    {"Alice.B+tag@mail.example.com", true, true},
    {"!#$%&'*+-/=?^_`{|}~@example.com", true, true},
    {"\"a b\"@example.com", true, true},
    {"\"a\\\"b\"@example.com", true, true},
    {"example.com", false, true},
    {".example.com", false, true},
    {"@example.com", false, false},
    {"alice@", false, false},
    {"alice", false, true},
    {".alice@example.com", false, false},
    {"alice.@example.com", false, false},
    {"al..ice@example.com", false, false},
    {"al ice@example.com", false, false},
    {"alice@exa_mple.com", false, false},
    {"alice@example.com.", false, false},
    {"a@b@example.com", false, false},
    {"\"a\"b\"@example.com", false, false},
    {"..example.com", false, false},
};

TEST(NameSyntax, EmailAddressesAndConstraints) {
  for (const EmailCase& c : kEmailSyntax) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ostrel::pki::IsMailbox(c.text), c.mailbox);
    EXPECT_EQ(ostrel::pki::IsEmailConstraint(c.text), c.constraint);
  }
}

struct UriCase {
  const char* text;
  bool uri;
  bool constraint;
};

const UriCase kUriSyntax[] = {
    {"https://leaf.example.com/a?b=c#d", true, false},
    {"http://192.0.2.1:8080/", true, false},
    {"ldap://[2001:db8::1]/cn=x", true, false},
    {"https://user@leaf.example.com:443", true, false},
    {"urn:isbn:0451450523", true, false},
    {"mailto:a@example.com", true, false},
    {"https://h.example/%41%2f", true, false},
    {"leaf.example.com", false, true},
    {".example.com", false, true},
    {"leaf.example.com/a", false, false},
    {"", false, false},
    {":x", false, false},
    {"1http://example.com", false, false},
    {"https:", false, false},
    {"https:///path", false, false},
    {"https://exa_mple.com/", false, false},
    {"https://example.com:8x/", false, false},
    {"https://example.com/a b", false, false},
    {"https://example.com/%4", false, false},
    {"https://example.com/%zz", false, false},
    {"https://[]/", false, false},
    {"https://example.com", true, false},
};

TEST(NameSyntax, UrisAndUriConstraints) {
  for (const UriCase& c : kUriSyntax) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ostrel::pki::IsUri(c.text), c.uri);
    EXPECT_EQ(ostrel::pki::IsUriConstraint(c.text), c.constraint);
  }
  EXPECT_FALSE(ostrel::pki::IsUri(std::string_view("https://a\0b.example/", 20)));
}

// ---- Host matching ----

struct HostCase {
  const char* entry;  // a dNSName entry
  const char* host;   // as ParsePeerName leaves it
  bool match;
  bool over_public_suffix;
};

const HostCase kHostCases[] = {
    {"example.com", "example.com", true, false},
    {"EXAMPLE.Com", "example.com", true, false},
    {"example.com", "www.example.com", false, false},
    {"www.example.com", "example.com", false, false},
    {"*.example.com", "www.example.com", true, false},
    {"*.Example.com", "www.example.com", true, false},
    {"*.example.com", "example.com", false, false},
    {"*.example.com", "a.b.example.com", false, false},
    {"*.example.com", "xn--bcher-kva.example.com", true, false},
    {"w*.example.com", "www.example.com", false, false},
    {"*w.example.com", "www.example.com", false, false},
    {"a.*.example.com", "a.b.example.com", false, false},
    {"*.*.example.com", "a.b.example.com", false, false},
    {"*", "example", false, false},
    {"*.", "example.", false, false},
    {"xn--bcher-kva.example.com", "xn--bcher-kva.example.com", true, false},
    {"*.example.co.uk", "www.example.co.uk", true, false},
    {"*.github.io", "octocat.github.io", true, false},
    // The wildcard stands directly over a public suffix of the ICANN section.
    {"*.com", "example.com", false, true},
    {"*.co.uk", "example.co.uk", false, true},
    {"*.CO.UK", "example.co.uk", false, true},
    {"*.unlistedtld", "example.unlistedtld", false, true},
    {"*.co.uk", "a.b.co.uk", false, false},
};

// A certificate that holds only the given subjectAltName entries, for libcrypto's matcher.
Cert CertWithDnsName(const std::string& name) {
  Cert cert(X509_new());
  GENERAL_NAMES* names = GENERAL_NAMES_new();
  GENERAL_NAME* entry = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  ASN1_STRING_set(text, name.data(), static_cast<int>(name.size()));
  GENERAL_NAME_set0_value(entry, GEN_DNS, text);
  sk_GENERAL_NAME_push(names, entry);
  X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
  return cert;
}

TEST(PeerName, HostMatchingAgreesWithLibcryptoBesidePublicSuffixes) {
  for (const HostCase& c : kHostCases) {
    SCOPED_TRACE(std::string(c.entry) + " vs " + c.host);
    bool over_suffix = true;
    EXPECT_EQ(ostrel::pki::DnsNameMatchesHost(c.entry, c.host, over_suffix), c.match);
    EXPECT_EQ(over_suffix, c.over_public_suffix);
    // libcrypto knows no public suffixes: compare only where none decides.
    if (c.over_public_suffix) continue;
    const Cert cert = CertWithDnsName(c.entry);
    const int libcrypto = X509_check_host(
        cert.get(), c.host, 0,
        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr);
    EXPECT_EQ(libcrypto == 1, c.match) << "libcrypto says " << libcrypto;
  }
}

// Entries and hosts made of labels that exercise wildcards, case, IDNA prefixes and
// hyphens; every host a valid one (as ParsePeerName gives them), entries anything.
TEST(PeerName, HostMatchingAgreesWithLibcryptoOnGeneratedNames) {
  std::mt19937 random(20241225);
  const char* const kParts[] = {"a", "b", "A", "*", "xn--a", "x", "-", "example", "com", "foo", ""};
  auto make = [&](bool host) {
    std::string out;
    const unsigned labels = 1 + random() % 4;
    for (unsigned k = 0; k < labels; ++k) {
      if (k > 0) out += '.';
      for (unsigned j = 0, n = 1 + random() % 2; j < n; ++j) {
        const std::string part = kParts[random() % std::size(kParts)];
        out += host && part == "*" ? "a" : part;
      }
    }
    return out;
  };
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string entry = make(false);
    std::string host = make(true);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!ostrel::pki::IsDnsName(host, DnsForm::kHost)) continue;
    bool over_suffix = false;
    const bool ours = ostrel::pki::DnsNameMatchesHost(entry, host, over_suffix);
    if (over_suffix) continue;
    const Cert cert = CertWithDnsName(entry);
    const int libcrypto = X509_check_host(
        cert.get(), host.c_str(), host.size(),
        X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr);
    ASSERT_EQ(ours, libcrypto == 1) << "'" << entry << "' vs '" << host << "'";
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

struct AddressCase {
  int type;  // GEN_IPADD (entry as octets in hex) or GEN_EMAIL
  const char* entry;
  Kind kind;
  const char* given;
  bool match;
};

const AddressCase kAddressCases[] = {
    {GEN_IPADD, "c0000201", Kind::kIp, "192.0.2.1", true},
    {GEN_IPADD, "c0000201", Kind::kIp, "192.0.2.2", false},
    {GEN_IPADD, "20010db8000000000000000000000001", Kind::kIp, "2001:DB8::1", true},
    {GEN_IPADD, "20010db8000000000000000000000001", Kind::kIp, "2001:db8:0:0:0:0:0:1", true},
    {GEN_IPADD, "00000000000000000000ffffc0000201", Kind::kIp, "192.0.2.1", false},
    {GEN_IPADD, "c0000201", Kind::kIp, "::ffff:192.0.2.1", false},
    {GEN_IPADD, "c000020100", Kind::kIp, "192.0.2.1", false},
    {GEN_EMAIL, "alice@example.com", Kind::kEmail, "alice@EXAMPLE.COM", true},
    {GEN_EMAIL, "alice@example.com", Kind::kEmail, "Alice@example.com", false},
    {GEN_EMAIL, "alice@example.com", Kind::kEmail, "bob@example.com", false},
    {GEN_EMAIL, "alice@example.com", Kind::kEmail, "alice@mail.example.com", false},
    {GEN_EMAIL, "example.com", Kind::kEmail, "alice@example.com", false},
};

Cert CertWithEntry(int type, const std::string& text) {
  Cert cert(X509_new());
  std::string bytes = text;
  if (type == GEN_IPADD) {
    bytes.clear();
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
  }
  GENERAL_NAMES* names = GENERAL_NAMES_new();
  GENERAL_NAME* entry = GENERAL_NAME_new();
  ASN1_STRING* value =
      ASN1_STRING_type_new(type == GEN_IPADD ? V_ASN1_OCTET_STRING : V_ASN1_IA5STRING);
  ASN1_STRING_set(value, bytes.data(), static_cast<int>(bytes.size()));
  GENERAL_NAME_set0_value(entry, type, value);
  sk_GENERAL_NAME_push(names, entry);
  X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
  return cert;
}

TEST(PeerName, AddressesMatchAsLibcryptoMatchesThem) {
  for (const AddressCase& c : kAddressCases) {
    SCOPED_TRACE(std::string(c.entry) + " vs " + c.given);
    const Cert cert = CertWithEntry(c.type, c.entry);
    const Problem p = ostrel::pki::MatchPeerName(cert.get(), {c.kind, c.given});
    EXPECT_EQ(p.code, c.match ? Code::kNone : Code::kPeerNameMismatch);
    const int libcrypto = c.kind == Kind::kIp ? X509_check_ip_asc(cert.get(), c.given, 0)
                                              : X509_check_email(cert.get(), c.given, 0, 0);
    EXPECT_EQ(libcrypto == 1, c.match) << "libcrypto says " << libcrypto;
  }
}

struct ParseCase {
  Kind kind;
  const char* given;
  bool ok;
  Kind parsed;
  const char* host;  // kHost: the host compared; kIp: the octets in hex; kEmail: the domain
};

const ParseCase kParseCases[] = {
    {Kind::kHost, "Example.COM", true, Kind::kHost, "example.com"},
    {Kind::kHost, "example.com.", true, Kind::kHost, "example.com"},
    {Kind::kHost,
     "b\xC3\xBC"
     "cher.example",
     true, Kind::kHost, "xn--bcher-kva.example"},
    {Kind::kHost,
     "B\xC3\x9C"
     "CHER.example",
     true, Kind::kHost, "xn--bcher-kva.example"},
    {Kind::kHost, "192.0.2.1", true, Kind::kIp, "c0000201"},
    {Kind::kHost, "", false, Kind::kHost, ""},
    {Kind::kHost, "exa mple.com", false, Kind::kHost, ""},
    {Kind::kHost, "*.example.com", false, Kind::kHost, ""},
    {Kind::kHost, "example..com", false, Kind::kHost, ""},
    {Kind::kIp, "2001:DB8::1", true, Kind::kIp, "20010db8000000000000000000000001"},
    {Kind::kIp, "::ffff:192.0.2.1", true, Kind::kIp, "00000000000000000000ffffc0000201"},
    {Kind::kIp, "192.0.2", false, Kind::kIp, ""},
    {Kind::kIp, "example.com", false, Kind::kIp, ""},
    {Kind::kEmail, "Alice@Example.COM", true, Kind::kEmail, "example.com"},
    {Kind::kEmail, "alice", false, Kind::kEmail, ""},
    {Kind::kEmail, "alice@exa mple.com", false, Kind::kEmail, ""},
};

std::string HexOf(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(PeerName, ReadsHostsAddressesAndMailboxes) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.given);
    ostrel::pki::ReferenceId id;
    ASSERT_EQ(ostrel::pki::ParsePeerName({c.kind, c.given}, id), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(id.kind, c.parsed);
    const std::string got = c.parsed == Kind::kIp     ? HexOf(id.ip)
                            : c.parsed == Kind::kHost ? id.host
                                                      : id.domain;
    EXPECT_EQ(got, c.host);
  }
}

TEST(PeerName, MalformedNameIsItsOwnProblem) {
  const Cert cert = CertWithDnsName("example.com");
  const Problem p = ostrel::pki::MatchPeerName(cert.get(), {Kind::kHost, "exa mple.com"});
  EXPECT_EQ(p.code, Code::kPeerNameMalformed);
  EXPECT_EQ(p.detail, "exa mple.com");
  EXPECT_EQ(ostrel::pki::MatchPeerName(cert.get(), {Kind::kHost, "EXAMPLE.com"}).code, Code::kNone);
  EXPECT_EQ(ostrel::pki::MatchPeerName(cert.get(), {}).code, Code::kNone);
}

// ---- Words ----

TEST(RuleText, EveryProfileProblemHasWordsAndAName) {
  std::set<std::string> names;
  std::set<std::string> texts;
  for (int i = static_cast<int>(Code::kProfileFirst) + 1; i < static_cast<int>(Code::kProfileLast);
       ++i) {
    Problem p;
    p.code = static_cast<Code>(i);
    p.detail = "DETAIL";
    p.value = 7;
    p.limit = 9;
    const char* name = ostrel::pki::RuleName(p.code);
    ASSERT_NE(name, nullptr) << i;
    EXPECT_TRUE(names.insert(name).second) << "repeated name " << name;
    const std::string text = ostrel::RuleProblemText(p);
    EXPECT_EQ(text.find("problem "), std::string::npos) << name << ": " << text;
    EXPECT_TRUE(texts.insert(text).second) << name << " shares its words: " << text;
  }
  EXPECT_EQ(ostrel::pki::RuleName(Code::kLibcrypto), nullptr);
}

}  // namespace
