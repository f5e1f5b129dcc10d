// Whole-path cases for the verifier, beside the per-rule tables: path length, long and
// cyclic chains, repeated and unknown critical extensions, name-constraint evasions,
// the edges of validity periods, and Web PKI rules that only show when libcrypto and the
// profile judge the same path. Each row gives the verdict and problem expected of
// PathVerifier, and whether `openssl verify -x509_strict -partial_chain` (with the same
// time, peer name, purpose and depth) gives the same verdict; rows where it does not say
// why in a comment. The certificates are made by pkigen on one small hierarchy.

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "pki/path_verifier.h"
#include "pkigen.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::pki::PathVerifier;
using ostrel::pki::PeerName;
using ostrel::pki::ProblemCodeName;
using ostrel::pki::Profile;
using ostrel::pki::Result;
using ostrel::pki::Verdict;
using ostrel::pki::VerifyParams;
using Kind = PeerName::Kind;

constexpr Profile kRfc = Profile::kRfc5280;
constexpr Profile kWeb = Profile::kWebPki;
constexpr Verdict kOk = Verdict::kOk;
constexpr Verdict kInvalid = Verdict::kInvalid;
constexpr bool kAgrees = true;
constexpr bool kDiffers = false;

// Root -> Ca -> leaves. The "leaf" profile passes both profiles as it stands (SAN
// leaf.example.com, serverAuth, P-256 keys, SHA-256); "ca" is an intermediate.
constexpr char kBase[] = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+1y", "profile": "leaf",
               "key": {"type": "ec", "curve": "P-256"}},
  "keys": {"Rsa1024": {"type": "rsa", "bits": 1024}, "Dsa": {"type": "dsa"},
           "P192": {"type": "ec", "curve": "P-192"}, "P384": {"type": "ec", "curve": "P-384"}},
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
    {"id": "Root", "subject": "O=Test, CN=Root", "serial": 1, "profile": "root"},
    {"id": "Ca", "subject": "O=Test, CN=CA", "serial": 2, "issuer": "Root", "profile": "ca"}
  ]
})";

struct AuditCase {
  const char* name;
  const char* category;
  std::string certs;      // pkigen certificates (a JSON array) added to the base
  const char* target;     // the certificate verified
  std::string untrusted;  // intermediates offered, ids separated by spaces
  Verdict verdict;
  // ProblemCodeName of the problem reported, "none" when OK; or of every problem found,
  // most severe first, separated by spaces.
  const char* problem;
  bool openssl_agrees;      // whether openssl verify gives the same verdict
  int libcrypto_error = 0;  // the X509_V_ERR_* value of a problem from libcrypto's checks
  Profile profile = kRfc;
  PeerName peer = {};
  const char* purpose = "";  // dotted OID; "" none (webpki then asks serverAuth)
  int max_depth = -1;
  // The validation time: "" now, or "notBefore:ID" / "notAfter:ID" with an optional
  // "+N" or "-N" seconds.
  const char* at = "";
  const char* anchor = "Root";  // the trust anchors, ids separated by spaces
};

// A CA under Ca whose name constraints are given (JSON members of the extension), and a
// leaf under it whose subjectAltName entries are given (a JSON array; "" for none).
std::string Constrained(const std::string& constraints, const std::string& names,
                        const std::string& leaf_subject = "O=Test, OU=Leaf") {
  std::string out = R"([{"id": "NcCa", "subject": "O=Test, CN=NC CA", "serial": 30, "issuer": "Ca",
    "profile": "ca", "extAdd": [{"type": "nameConstraints", "critical": true, )" +
                    constraints + R"(}]},
   {"id": "Leaf", "issuer": "NcCa", "serial": 31, "subject": ")" +
                    leaf_subject + "\"";
  out += names.empty() ? R"(, "extSet": {"subjectAltName": null}})"
                       : R"(, "extSet": {"subjectAltName": {"names": )" + names + "}}}";
  return out + "]";
}

// A leaf under Ca with the given members (JSON, without braces).
std::string LeafWith(const std::string& members) {
  return R"([{"id": "Leaf", "issuer": "Ca", "serial": 40, "subject": "O=Test, OU=Leaf", )" +
         members + "}]";
}

// Ca -> C1 -> ... -> Cn -> Leaf.
std::string Chain(int n) {
  nlohmann::json certs = nlohmann::json::array();
  std::string issuer = "Ca";
  for (int i = 1; i <= n; ++i) {
    const std::string id = "C" + std::to_string(i);
    certs.push_back({{"id", id},
                     {"subject", "O=Test, CN=" + id},
                     {"serial", 100 + i},
                     {"issuer", issuer},
                     {"profile", "ca"}});
    issuer = id;
  }
  certs.push_back(
      {{"id", "Leaf"}, {"subject", "O=Test, OU=Leaf"}, {"serial", 99}, {"issuer", issuer}});
  return certs.dump();
}

std::string ChainIds(int n) {
  std::string out = "Ca";
  for (int i = 1; i <= n; ++i) out += " C" + std::to_string(i);
  return out;
}

// count dNSName permitted subtrees and, in the leaf, count names inside them (host i
// under subtree i), plus one outside every subtree when stray is set.
std::string ManyNames(int count, bool stray) {
  nlohmann::json permitted = nlohmann::json::array();
  nlohmann::json names = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    permitted.push_back({{"dns", "zone" + std::to_string(i) + ".example"}});
    names.push_back({{"dns", "host.zone" + std::to_string(count - 1 - i) + ".example"}});
  }
  if (stray) names.push_back({{"dns", "host.zone" + std::to_string(count) + ".example"}});
  return Constrained("\"permitted\": " + permitted.dump(), names.dump());
}

// The hex of a GeneralName dNSName ([2] IA5String) or rfc822Name ([1]) holding text.
std::string RawName(int tag, const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const std::string bytes =
      std::string(1, static_cast<char>(0x80 | tag)) + static_cast<char>(text.size()) + text;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

const std::string kNulName =
    R"([{"der": ")" + RawName(2, std::string("leaf.example.com\0.evil.com", 26)) + R"("}])";
const std::string kULabelMail = R"([{"der": ")" +
                                RawName(1,
                                        "alice@b\xC3\xBC"
                                        "cher.example") +
                                R"("}])";

// X and Y, each certified by the other (signed through their self-signed twins, which
// have the same names and keys), and a leaf of X.
constexpr char kCycle[] = R"([
  {"id": "XSelf", "subject": "O=Test, CN=X", "key": "XKey", "serial": 20, "profile": "root"},
  {"id": "YSelf", "subject": "O=Test, CN=Y", "key": "YKey", "serial": 21, "profile": "root"},
  {"id": "XbyY", "subject": "O=Test, CN=X", "key": "XKey", "serial": 22, "issuer": "YSelf", "profile": "ca"},
  {"id": "YbyX", "subject": "O=Test, CN=Y", "key": "YKey", "serial": 23, "issuer": "XSelf", "profile": "ca"},
  {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 24, "issuer": "XSelf"})";

const AuditCase kCases[] = {
    // ---- pathlen ----
    {"PathLenZeroRefusesIntermediateBelow", "pathlen",
     R"([{"id": "Zero", "subject": "O=Test, CN=Zero", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 0}}},
         {"id": "Below", "subject": "O=Test, CN=Below", "serial": 11, "issuer": "Zero", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Below"}])",
     "Leaf", "Ca Zero Below", kInvalid, "path_length_exceeded", kAgrees,
     X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"PathLenZeroAllowsLeaf", "pathlen",
     R"([{"id": "Zero", "subject": "O=Test, CN=Zero", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 0}}},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Zero"}])",
     "Leaf", "Ca Zero", kOk, "none", kAgrees},
    // A self-issued certificate (a key rollover of Zero) does not count (RFC 5280 6.1.4 (l)).
    {"PathLenZeroSkipsSelfIssued", "pathlen",
     R"([{"id": "Zero", "subject": "O=Test, CN=Zero", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 0}}},
         {"id": "ZeroNew", "subject": "O=Test, CN=Zero", "serial": 11, "issuer": "Zero", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "ZeroNew"}])",
     "Leaf", "Ca Zero ZeroNew", kOk, "none", kAgrees},
    {"PathLenOneAllowsOneBelow", "pathlen",
     R"([{"id": "One", "subject": "O=Test, CN=One", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 1}}},
         {"id": "B1", "subject": "O=Test, CN=B1", "serial": 11, "issuer": "One", "profile": "ca"},
         {"id": "B2", "subject": "O=Test, CN=B2", "serial": 13, "issuer": "B1", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "B1"},
         {"id": "Leaf2", "subject": "O=Test, OU=Leaf2", "serial": 14, "issuer": "B2"}])",
     "Leaf", "Ca One B1", kOk, "none", kAgrees},
    {"PathLenOneRefusesTwoBelow", "pathlen",
     R"([{"id": "One", "subject": "O=Test, CN=One", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 1}}},
         {"id": "B1", "subject": "O=Test, CN=B1", "serial": 11, "issuer": "One", "profile": "ca"},
         {"id": "B2", "subject": "O=Test, CN=B2", "serial": 13, "issuer": "B1", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 14, "issuer": "B2"}])",
     "Leaf", "Ca One B1 B2", kInvalid, "path_length_exceeded", kAgrees,
     X509_V_ERR_PATH_LENGTH_EXCEEDED},
    // The anchor's own path length constraint holds the path below it, as the anchor's
    // basicConstraints do in the Web PKI profile.
    {"PathLenOnTheAnchor",
     "pathlen",
     R"([{"id": "Root0", "subject": "O=Test, CN=Root0", "serial": 10, "profile": "root",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 0}}},
         {"id": "Mid", "subject": "O=Test, CN=Mid", "serial": 11, "issuer": "Root0", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Mid"}])",
     "Leaf",
     "Mid",
     kInvalid,
     "path_length_exceeded",
     kAgrees,
     X509_V_ERR_PATH_LENGTH_EXCEEDED,
     kRfc,
     {},
     "",
     -1,
     "",
     "Root0"},

    // ---- pathological ----
    {"LongChainWithinMaxDepth",
     "pathological",
     Chain(7),
     "Leaf",
     ChainIds(7),
     kOk,
     "none",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     8},
    {"LongChainBeyondMaxDepth",
     "pathological",
     Chain(7),
     "Leaf",
     ChainIds(7),
     kInvalid,
     "depth_exceeded",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     7},
    {"ManyNamesInManyPermittedSubtrees", "pathological", ManyNames(64, false), "Leaf", "Ca NcCa",
     kOk, "none", kAgrees},
    {"ManyNamesOneOutsideEverySubtree", "pathological", ManyNames(64, true), "Leaf", "Ca NcCa",
     kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    // More than 2^20 name-against-constraint comparisons: libcrypto refuses to make them,
    // as a bound on the work a crafted certificate can ask for.
    {"NameChecksBeyondTheBound", "pathological", ManyNames(1100, false), "Leaf", "Ca NcCa",
     kInvalid, "libcrypto", kAgrees, X509_V_ERR_UNSPECIFIED},
    // X and Y certify each other and neither reaches the anchor (XSelf and YSelf only
    // sign; they are not offered): X's issuer Y is missing once X is on the path.
    {"CrossSignedCycleWithoutExit", "pathological", std::string(kCycle) + "]", "Leaf", "XbyY YbyX",
     kInvalid, "issuer_not_found", kAgrees},
    // The same cycle with Y also certified by Ca: the path leaves the cycle there.
    // libcrypto follows the first issuer it finds, back into the cycle, and stops there.
    {"CrossSignedCycleWithExit", "pathological",
     std::string(kCycle) +
         R"(, {"id": "YbyCa", "subject": "O=Test, CN=Y", "key": "YKey", "serial": 13, "issuer": "Ca",
               "profile": "ca"}])",
     "Leaf", "XbyY YbyX YbyCa Ca", kOk, "none", kDiffers},
    // A repeated extension (RFC 5280 4.2) makes libcrypto take the certificate for one no
    // issuer issued ("unable to get local issuer certificate"); the answer names the
    // repeated extension instead, of a leaf or of a CA.
    {"LeafWithTwoAltNameExtensions", "pathological",
     LeafWith(R"("extAdd": [{"type": "subjectAltName", "names": [{"dns": "evil.example"}]}])"),
     "Leaf", "Ca", kInvalid, "extension_repeated", kAgrees},
    {"CaWithTwoBasicConstraints", "pathological",
     R"([{"id": "Twice", "subject": "O=Test, CN=Twice", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extAdd": [{"type": "basicConstraints", "critical": true, "ca": true, "pathLen": 5}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Twice"}])",
     "Leaf", "Ca Twice", kInvalid, "extension_repeated", kAgrees},
    {"UnknownCriticalExtensionInLeaf", "pathological",
     LeafWith(
         R"("extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.55555.1", "critical": true, "der": "0500"}])"),
     "Leaf", "Ca", kInvalid, "unhandled_critical_extension", kAgrees,
     X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION},
    {"UnknownCriticalExtensionInCa", "pathological",
     R"([{"id": "Odd", "subject": "O=Test, CN=Odd", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.55555.1", "critical": true, "der": "0500"}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Odd"}])",
     "Leaf", "Ca Odd", kInvalid, "unhandled_critical_extension", kAgrees,
     X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION},
    {"UnknownNonCriticalExtension", "pathological",
     LeafWith(R"("extAdd": [{"type": "raw", "oid": "1.3.6.1.4.1.55555.1", "der": "0500"}])"),
     "Leaf", "Ca", kOk, "none", kAgrees},

    // ---- cve: names that try to slip past matching or constraints ----
    // libcrypto's host check finds no match in the name with a NUL inside; the profile
    // refuses the malformed name itself (listed after the mismatch, a constraint).
    {"NulInsideDnsName",
     "cve",
     LeafWith(R"("extSet": {"subjectAltName": {"names": )" + kNulName + "}}"),
     "Leaf",
     "Ca",
     kInvalid,
     "peer_name_mismatch dns_name_malformed",
     kAgrees,
     0,
     kRfc,
     {Kind::kHost, "leaf.example.com"}},
    // Without subjectAltName, a CN that looks like a host name is held to the DNS name
    // constraints (libcrypto does so), and it never matches the host (RFC 9525 6.3).
    {"HostOnlyInCnUnderDnsConstraint",
     "cve",
     Constrained(R"("permitted": [{"dns": "example.com"}])", "", "O=Test, CN=evil.test"),
     "Leaf",
     "Ca NcCa",
     kInvalid,
     "name_not_permitted",
     kAgrees,
     X509_V_ERR_PERMITTED_VIOLATION,
     kRfc,
     {Kind::kHost, "evil.test"}},
    {"HostOnlyInCnInsideDnsConstraint",
     "cve",
     Constrained(R"("permitted": [{"dns": "example.com"}])", "", "O=Test, CN=www.example.com"),
     "Leaf",
     "Ca NcCa",
     kInvalid,
     "peer_name_mismatch",
     kDiffers,
     0,
     kRfc,
     {Kind::kHost, "www.example.com"}},
    // Email constraints apply to the subject's emailAddress (RFC 5280 4.2.1.10).
    {"EmailAddressInSubjectOutsideConstraint", "cve",
     Constrained(R"("permitted": [{"email": "example.com"}])", "",
                 "O=Test, OU=Leaf, emailAddress=alice@evil.test"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"EmailAddressInSubjectInsideConstraint", "cve",
     Constrained(R"("permitted": [{"email": "example.com"}])", "",
                 "O=Test, OU=Leaf, emailAddress=alice@example.com"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"PunycodeMailboxInExcludedDomain", "cve",
     Constrained(R"("excluded": [{"email": "xn--bcher-kva.example"}])",
                 R"([{"email": "alice@XN--BCHER-KVA.example"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    // An rfc822Name is IA5String: a U-label domain is no address at all. libcrypto
    // compares the bytes and finds it outside the excluded A-label domain.
    {"ULabelMailboxBesideExcludedDomain", "cve",
     Constrained(R"("excluded": [{"email": "xn--bcher-kva.example"}])", kULabelMail), "Leaf",
     "Ca NcCa", kInvalid, "email_malformed", kDiffers},
    {"LeadingDotDnsConstraintLeavesTheDomainOut", "cve",
     Constrained(R"("permitted": [{"dns": ".example.com"}])", R"([{"dns": "example.com"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"LeadingDotDnsConstraintTakesSubdomains", "cve",
     Constrained(R"("permitted": [{"dns": ".example.com"}])", R"([{"dns": "www.example.com"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"DnsConstraintOnLabelBoundaries", "cve",
     Constrained(R"("permitted": [{"dns": "example.com"}])",
                 R"([{"dns": "www.example.com"}, {"dns": "notexample.com"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"LeadingDotEmailConstraintLeavesTheDomainOut", "cve",
     Constrained(R"("permitted": [{"email": ".example.com"}])",
                 R"([{"email": "alice@example.com"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"LeadingDotEmailConstraintTakesSubdomains", "cve",
     Constrained(R"("permitted": [{"email": ".example.com"}])",
                 R"([{"email": "alice@mail.Example.com"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"AddressInExcludedRange", "cve",
     Constrained(R"("excluded": [{"ip": "192.0.2.0/24"}])",
                 R"([{"ip": "198.51.100.1"}, {"ip": "192.0.2.7"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    // An IPv6 range does not hold IPv4 addresses, not even mapped ones.
    {"AddressOutsideExcludedRanges", "cve",
     Constrained(R"("excluded": [{"ip": "192.0.3.0/24"}, {"ip": "::/0"}])",
                 R"([{"ip": "192.0.2.7"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"WildcardUnderExcludedDomain", "cve",
     Constrained(R"("excluded": [{"dns": "example.com"}])", R"([{"dns": "*.example.com"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    {"DirectoryNameOutsidePermittedSubtree", "cve",
     Constrained(R"("permitted": ["O=Test"])", R"([{"dns": "leaf.example.com"}])",
                 "O=Other, OU=Leaf"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"UriHostOutsidePermittedSubtree", "cve",
     Constrained(R"("permitted": [{"uri": ".example.com"}])",
                 R"([{"uri": "https://evil.test/x"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},

    // ---- validity: the period holds both its ends (RFC 5280 4.1.2.5) ----
    {"AtNotBefore",
     "validity",
     LeafWith(R"("notBefore": "now-1d")"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     -1,
     "notBefore:Leaf"},
    {"JustBeforeNotBefore",
     "validity",
     LeafWith(R"("notBefore": "now-1d")"),
     "Leaf",
     "Ca",
     kInvalid,
     "not_yet_valid",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     -1,
     "notBefore:Leaf-1"},
    // libcrypto takes a certificate for expired at its notAfter itself.
    {"AtNotAfter",
     "validity",
     LeafWith(R"("notAfter": "now+1d")"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kDiffers,
     0,
     kRfc,
     {},
     "",
     -1,
     "notAfter:Leaf"},
    {"AtNotAfterOfTheIntermediate",
     "validity",
     R"([{"id": "Short", "subject": "O=Test, CN=Short", "serial": 10, "issuer": "Ca", "profile": "ca",
          "notAfter": "now+2d"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Short", "notAfter": "now+3d"}])",
     "Leaf",
     "Ca Short",
     kOk,
     "none",
     kDiffers,
     0,
     kRfc,
     {},
     "",
     -1,
     "notAfter:Short"},
    {"JustAfterNotAfterOfTheIntermediate",
     "validity",
     R"([{"id": "Short", "subject": "O=Test, CN=Short", "serial": 10, "issuer": "Ca", "profile": "ca",
          "notAfter": "now+2d"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Short", "notAfter": "now+3d"}])",
     "Leaf",
     "Ca Short",
     kInvalid,
     "expired",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     -1,
     "notAfter:Short+1"},
    {"JustAfterNotAfter",
     "validity",
     LeafWith(R"("notAfter": "now+1d")"),
     "Leaf",
     "Ca",
     kInvalid,
     "expired",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     -1,
     "notAfter:Leaf+1"},
    // GeneralizedTime for a date before 2050 breaks a CA's MUST, but PKITS holds such a
    // certificate valid (its 4.2.4).
    {"GeneralizedTimeBefore2050", "validity",
     LeafWith(R"("notBefore": {"generalizedTime": "20200101000000Z"})"), "Leaf", "Ca", kOk, "none",
     kAgrees},
    // UTCTime's year 50 is 1950.
    {"UtcTimeYear50Is1950", "validity", LeafWith(R"("notAfter": {"utcTime": "500101000000Z"})"),
     "Leaf", "Ca", kInvalid, "expired", kAgrees},
    {"UtcTimeYear49Is2049", "validity", LeafWith(R"("notAfter": {"utcTime": "491231235959Z"})"),
     "Leaf", "Ca", kOk, "none", kAgrees},

    // ---- rfc5280: constraints of intermediates ----
    {"IntermediateWithoutBasicConstraints", "rfc5280",
     R"([{"id": "NoBc", "subject": "O=Test, CN=NoBc", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": null}},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "NoBc"}])",
     "Leaf", "Ca NoBc", kInvalid, "not_a_ca", kAgrees, X509_V_ERR_INVALID_CA},
    {"IntermediateWithoutKeyCertSign", "rfc5280",
     R"([{"id": "NoSign", "subject": "O=Test, CN=NoSign", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"keyUsage": {"critical": true, "bits": ["cRLSign"]}}},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "NoSign"}])",
     "Leaf", "Ca NoSign", kInvalid, "not_a_ca", kAgrees, X509_V_ERR_INVALID_CA},
    {"AuthorityKeyIdOfAnotherKey", "rfc5280",
     LeafWith(
         R"("extSet": {"authorityKeyIdentifier": {"keyid": "0102030405060708090a0b0c0d0e0f1011121314"}})"),
     "Leaf", "Ca", kInvalid, "issuer_not_found", kAgrees},
    // Under Root directly: Ca has no certificatePolicies, which alone ends the policy tree.
    {"ExplicitPolicyRequiredAndNone", "rfc5280",
     R"([{"id": "Strict", "subject": "O=Test, CN=Strict", "serial": 10, "issuer": "Root", "profile": "ca",
          "extAdd": [{"type": "certificatePolicies", "policies": ["1.3.6.1.4.1.55555.2"]},
                     {"type": "policyConstraints", "critical": true, "requireExplicitPolicy": 0}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Strict"}])",
     "Leaf", "Strict", kInvalid, "no_explicit_policy", kAgrees, X509_V_ERR_NO_EXPLICIT_POLICY},
    {"ExplicitPolicyRequiredAndHeld", "rfc5280",
     R"([{"id": "Strict", "subject": "O=Test, CN=Strict", "serial": 10, "issuer": "Root", "profile": "ca",
          "extAdd": [{"type": "certificatePolicies", "policies": ["1.3.6.1.4.1.55555.2"]},
                     {"type": "policyConstraints", "critical": true, "requireExplicitPolicy": 0}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Strict",
          "extAdd": [{"type": "certificatePolicies", "policies": ["1.3.6.1.4.1.55555.2"]}]}])",
     "Leaf", "Strict", kOk, "none", kAgrees},

    // ---- webpki: rules libcrypto and the profile both see ----
    {"IntermediateEkuWithoutServerAuth", "webpki",
     R"([{"id": "Mail", "subject": "O=Test, CN=Mail", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.4"]}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Mail"}])",
     "Leaf", "Ca Mail", kInvalid, "purpose_not_allowed", kAgrees, 0, kWeb},
    {"IntermediateEkuWithServerAuth", "webpki",
     R"([{"id": "Tls", "subject": "O=Test, CN=Tls", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"]}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Tls"}])",
     "Leaf", "Ca Tls", kOk, "none", kAgrees, 0, kWeb},
    // openssl verify -auth_level 2 refuses keys under 112 bits of strength and SHA-1, but
    // takes a 2048-bit DSA key.
    {"Rsa1024Leaf", "webpki", LeafWith(R"("key": "Rsa1024")"), "Leaf", "Ca", kInvalid,
     "rsa_modulus_too_small", kAgrees, 0, kWeb},
    {"P192Leaf", "webpki", LeafWith(R"("key": "P192")"), "Leaf", "Ca", kInvalid,
     "curve_not_allowed", kAgrees, 0, kWeb},
    {"DsaLeaf", "webpki", LeafWith(R"("key": "Dsa")"), "Leaf", "Ca", kInvalid,
     "key_type_not_allowed", kDiffers, 0, kWeb},
    {"Sha1SignedLeaf", "webpki", LeafWith(R"("digest": "sha1")"), "Leaf", "Ca", kInvalid,
     "weak_signature_digest", kAgrees, 0, kWeb},
    // An empty subjectAltName holds no name (RFC 5280 4.2.1.6: at least one entry).
    {"EmptyAltNameSequence", "webpki", LeafWith(R"("extSet": {"subjectAltName": {"der": "3000"}})"),
     "Leaf", "Ca", kInvalid, "alt_name_empty", kAgrees, 0, kWeb},
    {"EmptySubjectAndEmptyAltName", "rfc5280",
     R"([{"id": "Leaf", "issuer": "Ca", "serial": 40, "subject": "",
          "extSet": {"subjectAltName": {"critical": true, "der": "3000"}}}])",
     "Leaf", "Ca", kInvalid, "alt_name_empty", kAgrees},
    {"CommonNameIsTheAltNameAddress",
     "webpki",
     R"([{"id": "Leaf", "issuer": "Ca", "serial": 40, "subject": "O=Test, CN=192.0.2.1",
          "extSet": {"subjectAltName": {"names": [{"ip": "192.0.2.1"}]}}}])",
     "Leaf",
     "Ca",
     kOk,
     "none",
     kAgrees,
     0,
     kWeb,
     {Kind::kIp, "192.0.2.1"}},
    {"CommonNameAddressOnlyAsDnsName", "webpki",
     R"([{"id": "Leaf", "issuer": "Ca", "serial": 40, "subject": "O=Test, CN=192.0.2.1",
          "extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}]}}}])",
     "Leaf", "Ca", kInvalid, "common_name_not_in_alt_name", kDiffers, 0, kWeb},

    // ---- host and address matching on a whole path ----
    // libcrypto compares the host as given: a U-label never matches.
    {"ALabelEntryInUpperCase",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"dns": "XN--BCHER-KVA.example"}]}})"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kDiffers,
     0,
     kWeb,
     {Kind::kHost,
      "b\xC3\xBC"
      "cher.example"}},
    {"WildcardDoesNotTakeTheBareDomain",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"dns": "*.example.com"}]}})"),
     "Leaf",
     "Ca",
     kInvalid,
     "peer_name_mismatch",
     kAgrees,
     0,
     kWeb,
     {Kind::kHost, "example.com."}},
    {"Ipv6InAnotherTextForm",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"ip": "2001:db8::1:0:0:1"}]}})"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kAgrees,
     0,
     kWeb,
     {Kind::kIp, "2001:0DB8:0000:0000:0001:0000:0000:0001"}},
    {"HostGivenAsIpv6Address",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}]}})"),
     "Leaf",
     "Ca",
     kInvalid,
     "peer_name_mismatch",
     kAgrees,
     0,
     kWeb,
     {Kind::kHost, "2001:db8::1"}},
    // ---- rfc5280: identifiers, key usage, constraints on the anchor, name forms ----
    {"AuthorityKeyIdWithoutKeyIdentifier", "rfc5280",
     LeafWith(
         R"("extSet": {"authorityKeyIdentifier": {"keyid": false, "issuer": ["O=Test, CN=Root"],
                                                        "serial": 2}})"),
     "Leaf", "Ca", kInvalid, "authority_key_id_missing", kAgrees},
    // At least one bit when the extension is there (RFC 5280 4.2.1.3); libcrypto takes
    // such a certificate for one no issuer issued, and the answer says it refuses it.
    {"KeyUsageWithoutBits", "rfc5280",
     LeafWith(R"("extSet": {"keyUsage": {"critical": true, "bits": []}})"), "Leaf", "Ca", kInvalid,
     "extension_invalid", kAgrees},
    {"NameConstraintsOnTheAnchor",
     "rfc5280",
     R"([{"id": "NcRoot", "subject": "O=Test, CN=NcRoot", "serial": 5, "profile": "root",
          "extAdd": [{"type": "nameConstraints", "critical": true, "permitted": [{"dns": "example.org"}]}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "NcRoot"}])",
     "Leaf",
     "",
     kInvalid,
     "name_not_permitted",
     kAgrees,
     X509_V_ERR_PERMITTED_VIOLATION,
     kRfc,
     {},
     "",
     -1,
     "",
     "NcRoot"},
    // A mailbox's local part is compared exactly, its domain without regard to case.
    {"EmailConstraintLocalPartCase", "rfc5280",
     Constrained(R"("excluded": [{"email": "Alice@example.com"}])",
                 R"([{"email": "alice@example.com"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"EmailConstraintDomainCase", "rfc5280",
     Constrained(R"("excluded": [{"email": "EXAMPLE.com"}])",
                 R"([{"email": "alice@example.COM"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    {"DnsConstraintCase", "rfc5280",
     Constrained(R"("excluded": [{"dns": "EXAMPLE.com"}])", R"([{"dns": "www.example.COM"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    {"Ipv6AddressInExcludedRange", "rfc5280",
     Constrained(R"("excluded": [{"ip": "2001:db8::/32"}])", R"([{"ip": "2001:db8:1::1"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    // A constraint on one kind of name leaves the others free.
    {"AddressConstraintWithoutAddresses", "rfc5280",
     Constrained(R"("permitted": [{"ip": "10.0.0.0/8"}])", R"([{"dns": "leaf.example.com"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"WildcardInsidePermittedDomain",
     "webpki",
     Constrained(R"("permitted": [{"dns": "example.com"}])", R"([{"dns": "*.example.com"}])"),
     "Leaf",
     "Ca NcCa",
     kOk,
     "none",
     kAgrees,
     0,
     kWeb,
     {Kind::kHost, "www.example.com"}},
    {"Rsa1024Root",
     "webpki",
     R"([{"id": "Weak", "subject": "O=Test, CN=Weak", "serial": 5, "profile": "root", "key": "Rsa1024"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Weak"}])",
     "Leaf",
     "",
     kInvalid,
     "rsa_modulus_too_small",
     kAgrees,
     0,
     kWeb,
     {},
     "",
     -1,
     "",
     "Weak"},
    {"HostOnlyInUri",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"uri": "https://leaf.example.com/"}]}})"),
     "Leaf",
     "Ca",
     kInvalid,
     "peer_name_mismatch",
     kAgrees,
     0,
     kWeb,
     {Kind::kHost, "leaf.example.com"}},
    {"ClientLeafForClientPurpose",
     "webpki",
     LeafWith(R"("extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.2"]}})"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kAgrees,
     0,
     kWeb,
     {},
     "1.3.6.1.5.5.7.3.2"},
    // ---- name constraints of the other kinds, and what they leave alone ----
    // A URI constraint without a leading dot names one host (RFC 5280 4.2.1.10).
    {"UriConstraintHostLeavesSubdomainsOut", "nc",
     Constrained(R"("permitted": [{"uri": "example.com"}])",
                 R"([{"uri": "https://www.example.com/"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"UriConstraintHostWithPortAndCase", "nc",
     Constrained(R"("permitted": [{"uri": "example.com"}])",
                 R"([{"uri": "https://EXAMPLE.com:8443/a"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"MailboxConstraintNamesOneMailbox", "nc",
     Constrained(R"("permitted": [{"email": "alice@example.com"}])",
                 R"([{"email": "bob@example.com"}])"),
     "Leaf", "Ca NcCa", kInvalid, "name_not_permitted", kAgrees, X509_V_ERR_PERMITTED_VIOLATION},
    {"SubjectInExcludedDirectory", "nc",
     Constrained(R"("excluded": ["O=Test, OU=Leaf"])", R"([{"dns": "leaf.example.com"}])",
                 "O=Test, OU=Leaf, CN=x"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    {"AltNameInExcludedDirectory", "nc",
     Constrained(R"("excluded": ["O=Evil"])", R"([{"dns": "leaf.example.com"}, "O=Evil, CN=x"])"),
     "Leaf", "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    {"EmptyExcludedDnsTakesEveryName", "nc",
     Constrained(R"("excluded": [{"dns": ""}])", R"([{"dns": "leaf.example.com"}])"), "Leaf",
     "Ca NcCa", kInvalid, "name_excluded", kAgrees, X509_V_ERR_EXCLUDED_VIOLATION},
    // Beside a subjectAltName, the CN is not held to DNS constraints, host-like or not.
    {"CommonNameBesideAltNameUnderDnsConstraint", "nc",
     Constrained(R"("permitted": [{"dns": "example.com"}])", R"([{"dns": "leaf.example.com"}])",
                 "O=Test, CN=evil.test"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},
    {"MailboxUnderDnsConstraint", "nc",
     Constrained(R"("permitted": [{"dns": "example.com"}])",
                 R"([{"dns": "leaf.example.com"}, {"email": "a@evil.test"}])"),
     "Leaf", "Ca NcCa", kOk, "none", kAgrees},

    // ---- more of validity, chaining and host names ----
    // Validity periods need not nest (RFC 5280 6.1.3 (a)(2) checks each alone).
    {"LeafOutlivesItsIssuer", "validity",
     R"([{"id": "Short", "subject": "O=Test, CN=Short", "serial": 10, "issuer": "Ca", "profile": "ca",
          "notAfter": "now+2d"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Short", "notAfter": "now+3y"}])",
     "Leaf", "Ca Short", kOk, "none", kAgrees},
    {"SelfSignedLeafNotTrusted", "invalid",
     R"([{"id": "Lone", "subject": "O=Test, OU=Lone", "serial": 12, "extSet": {"authorityKeyIdentifier": null}}])",
     "Lone", "", kInvalid, "self_signed_not_trusted", kAgrees},
    // A fully qualified host (one trailing dot) is the same host; libcrypto compares the
    // dot too.
    {"HostWithTrailingDot",
     "webpki",
     LeafWith(R"("notBefore": "now-1d")"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kDiffers,
     0,
     kWeb,
     {Kind::kHost, "Leaf.Example.com."}},
    // ---- what a Web PKI leaf and its CAs may carry (no false refusals) ----
    {"WebLeafWithoutKeyUsage", "webpki", LeafWith(R"("extSet": {"keyUsage": null})"), "Leaf", "Ca",
     kOk, "none", kAgrees, 0, kWeb},
    {"WebLeafWithoutSubjectKeyId", "webpki",
     LeafWith(R"("extSet": {"subjectKeyIdentifier": null})"), "Leaf", "Ca", kOk, "none", kAgrees, 0,
     kWeb},
    {"WebLeafWithSeveralPurposes", "webpki",
     LeafWith(R"("extSet": {"extKeyUsage": {"purposes": ["1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2",
                                                         "1.3.6.1.5.5.7.3.4"]}})"),
     "Leaf", "Ca", kOk, "none", kAgrees, 0, kWeb},
    {"WebLeafWithAccessPoints", "webpki", LeafWith(R"("extAdd": [{"type": "authorityInfoAccess",
                             "access": [{"method": "ocsp", "location": {"uri": "http://ocsp.example/"}},
                                        {"method": "caIssuers", "location": {"uri": "http://ca.example/c.der"}}]},
                            {"type": "cRLDistributionPoints",
                             "points": [{"fullName": [{"uri": "http://crl.example/ca.crl"}]}]}])"),
     "Leaf", "Ca", kOk, "none", kAgrees, 0, kWeb},
    {"WebLeafOnP384WithSha384", "webpki", LeafWith(R"("key": "P384", "digest": "sha384")"), "Leaf",
     "Ca", kOk, "none", kAgrees, 0, kWeb},
    {"WebPathWithPoliciesAndQualifiers", "webpki",
     R"([{"id": "Pol", "subject": "O=Test, CN=Pol", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "ca": true, "pathLen": 0}},
          "extAdd": [{"type": "certificatePolicies",
                      "policies": [{"oid": "2.23.140.1.2.1", "qualifiers": [{"cps": "http://cps.example/"}]}]}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Pol",
          "extAdd": [{"type": "certificatePolicies", "policies": ["2.23.140.1.2.1"]}]}])",
     "Leaf", "Ca Pol", kOk, "none", kAgrees, 0, kWeb},
    // The anchor is a name and a key (RFC 5280 6.1.1 (d)): its key usage is not asked for.
    // openssl -x509_strict asks every CA certificate for one.
    {"AnchorWithoutKeyUsage",
     "rfc5280",
     R"([{"id": "R2", "subject": "O=Test, CN=R2", "serial": 5, "profile": "root", "extSet": {"keyUsage": null}},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "R2"}])",
     "Leaf",
     "",
     kOk,
     "none",
     kDiffers,
     0,
     kRfc,
     {},
     "",
     -1,
     "",
     "R2"},
    // ---- key identifiers marked critical, policies ----
    // RFC 5280 4.2.1.1 and 4.2.1.2: both MUST be non-critical; libcrypto does not take
    // them as handled when critical.
    {"CriticalAuthorityKeyId", "aki",
     LeafWith(R"("extSet": {"authorityKeyIdentifier": {"critical": true}})"), "Leaf", "Ca",
     kInvalid, "unhandled_critical_extension", kAgrees, X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION},
    {"CriticalSubjectKeyIdOnCa", "ski",
     R"([{"id": "Sk", "subject": "O=Test, CN=Sk", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"subjectKeyIdentifier": {"critical": true}}},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Sk"}])",
     "Leaf", "Ca Sk", kInvalid, "unhandled_critical_extension", kAgrees,
     X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION},
    // No mapping to or from anyPolicy (RFC 5280 4.2.1.5).
    {"PolicyMappedFromAnyPolicy", "pc",
     R"([{"id": "Map", "subject": "O=Test, CN=Map", "serial": 10, "issuer": "Root", "profile": "ca",
          "extAdd": [{"type": "certificatePolicies", "policies": ["2.5.29.32.0"]},
                     {"type": "policyMappings", "critical": true,
                      "mappings": [["2.5.29.32.0", "1.3.6.1.4.1.55555.2"]]}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Map",
          "extAdd": [{"type": "certificatePolicies", "policies": ["1.3.6.1.4.1.55555.2"]}]}])",
     "Leaf", "Map", kInvalid, "policy_extension_invalid", kAgrees,
     X509_V_ERR_INVALID_POLICY_EXTENSION},
    // inhibitAnyPolicy 0: the leaf's anyPolicy no longer counts, and a policy is required.
    {"AnyPolicyInhibitedAndRequired", "pc",
     R"([{"id": "Inh", "subject": "O=Test, CN=Inh", "serial": 10, "issuer": "Root", "profile": "ca",
          "extAdd": [{"type": "certificatePolicies", "policies": ["2.5.29.32.0"]},
                     {"type": "inhibitAnyPolicy", "critical": true, "skipCerts": 0},
                     {"type": "policyConstraints", "critical": true, "requireExplicitPolicy": 0}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Inh",
          "extAdd": [{"type": "certificatePolicies", "policies": ["2.5.29.32.0"]}]}])",
     "Leaf", "Inh", kInvalid, "no_explicit_policy", kAgrees, X509_V_ERR_NO_EXPLICIT_POLICY},
    // ---- path building past a candidate the rules refuse ----
    // Two certificates of one CA key: the first offered is name-constrained against the
    // leaf's name, the second is not. libcrypto alone stops at the first.
    {"ConstrainedCandidateWithAnUnconstrainedTwin", "pathological",
     R"([{"id": "Narrow", "subject": "O=Test, CN=Twin", "key": "TwinKey", "serial": 10, "issuer": "Ca",
          "profile": "ca", "extAdd": [{"type": "nameConstraints", "critical": true,
                                       "permitted": [{"dns": "example.org"}]}]},
         {"id": "Wide", "subject": "O=Test, CN=Twin", "key": "TwinKey", "serial": 11, "issuer": "Ca", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Wide"}])",
     "Leaf", "Ca Narrow Wide", kOk, "none", kDiffers},
    {"MailCandidateWithATlsTwin", "webpki",
     R"([{"id": "Mail", "subject": "O=Test, CN=Twin", "key": "TwinKey", "serial": 10, "issuer": "Ca",
          "profile": "ca", "extAdd": [{"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.4"]}]},
         {"id": "Tls", "subject": "O=Test, CN=Twin", "key": "TwinKey", "serial": 11, "issuer": "Ca", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Tls"}])",
     "Leaf", "Ca Mail Tls", kOk, "none", kDiffers, 0, kWeb},
    {"Sha1CandidateWithASha256Twin", "webpki",
     R"([{"id": "Old", "subject": "O=Test, CN=Twin", "key": "TwinKey", "serial": 10, "issuer": "Ca",
          "profile": "ca", "digest": "sha1"},
         {"id": "New", "subject": "O=Test, CN=Twin", "key": "TwinKey", "serial": 11, "issuer": "Ca", "profile": "ca"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "New"}])",
     "Leaf", "Ca Old New", kOk, "none", kDiffers, 0, kWeb},
    // ---- internationalised names: A-labels compared; libcrypto compares bytes ----
    {"MailboxGivenWithULabelDomain",
     "webpki",
     LeafWith(
         R"("extSet": {"subjectAltName": {"names": [{"email": "alice@xn--bcher-kva.example"}]}})"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kDiffers,
     0,
     kRfc,
     {Kind::kEmail,
      "alice@b\xC3\xBC"
      "cher.example"}},
    {"WildcardOverIdnDomain",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"dns": "*.xn--bcher-kva.example"}]}})"),
     "Leaf",
     "Ca",
     kOk,
     "none",
     kDiffers,
     0,
     kWeb,
     {Kind::kHost,
      "www.b\xC3\xBC"
      "cher.example"}},
    // The wildcard inside an A-label matches nothing, and is a malformed name.
    {"WildcardInsideAnALabel",
     "webpki",
     LeafWith(
         R"("extSet": {"subjectAltName": {"names": [{"dns": "leaf.example.com"}, {"dns": "xn--*.example.com"}]}})"),
     "Leaf",
     "Ca",
     kInvalid,
     "peer_name_mismatch dns_name_malformed",
     kAgrees,
     0,
     kWeb,
     {Kind::kHost, "xn--bcher-kva.example.com"}},
    // An unlisted top-level label is a public suffix (the list's default rule).
    {"WildcardOverUnlistedTopLevel",
     "webpki",
     LeafWith(R"("extSet": {"subjectAltName": {"names": [{"dns": "*.example"}]}})"),
     "Leaf",
     "Ca",
     kInvalid,
     "wildcard_over_public_suffix",
     kAgrees,
     0,
     kWeb,
     {Kind::kHost, "www.example"}},
    // ---- an end entity acting as a CA ----
    {"IssuerWithCaFalseAndKeyCertSign", "cve",
     R"([{"id": "Half", "subject": "O=Test, CN=Half", "serial": 10, "issuer": "Ca", "profile": "ca",
          "extSet": {"basicConstraints": {"critical": true, "caFalseExplicit": true}}},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Half"}])",
     "Leaf", "Ca Half", kInvalid, "not_a_ca", kAgrees, X509_V_ERR_INVALID_CA},
    // A certificate for a server signs another: its issuer is no CA at all.
    {"ServerLeafIssuingALeaf", "cve",
     R"([{"id": "Server", "subject": "O=Test, OU=Server", "serial": 10, "issuer": "Ca",
          "extAdd": [{"type": "basicConstraints", "critical": true, "caFalseExplicit": true}]},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Server"}])",
     "Leaf", "Ca Server", kInvalid, "not_a_ca", kAgrees, X509_V_ERR_INVALID_CA, kWeb},
    // ---- two anchors, one expired: the path through the other is found ----
    // Ca is also cross-certified by an expired root, offered first.
    {"CrossSignFromAnExpiredAnchor",
     "pathological",
     R"([{"id": "Old", "subject": "O=Test, CN=Old", "serial": 5, "profile": "root", "notBefore": "now-3y",
          "notAfter": "now-1d"},
         {"id": "CaByOld", "subject": "O=Test, CN=CA", "key": "Ca", "serial": 6, "issuer": "Old",
          "profile": "ca", "notBefore": "now-3y", "notAfter": "now-2d"},
         {"id": "Leaf", "subject": "O=Test, OU=Leaf", "serial": 12, "issuer": "Ca"}])",
     "Leaf",
     "CaByOld Ca",
     kOk,
     "none",
     kAgrees,
     0,
     kRfc,
     {},
     "",
     -1,
     "",
     "Old Root"},
};

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;
struct StackFree {
  void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

Cert Parse(const pkigen::Bytes& der) {
  const unsigned char* p = der.data();
  return Cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::vector<std::string> Ids(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string id; in >> id;) out.push_back(id);
  return out;
}

std::time_t TimeOf(pkigen::Generator& gen, const std::string& at) {
  if (at.empty()) return std::time(nullptr);
  const std::size_t colon = at.find(':');
  const std::size_t sign = at.find_first_of("+-", colon);
  const std::string field = at.substr(0, colon);
  const std::string id = at.substr(colon + 1, sign == std::string::npos ? sign : sign - colon - 1);
  const Cert cert = Parse(gen.Der(id));
  const ASN1_TIME* t =
      field == "notBefore" ? X509_get0_notBefore(cert.get()) : X509_get0_notAfter(cert.get());
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) ADD_FAILURE() << "unreadable time in " << id;
  std::time_t out = timegm(&tm);
  if (sign != std::string::npos) out += std::stol(at.substr(sign));
  return out;
}

// What libcrypto's own verification says of the same question, with the options of
// `openssl verify -x509_strict -partial_chain -policy_check -policy anyPolicy` (and
// -auth_level 2 for the Web PKI, whose purpose is then sslserver, or sslclient where
// clientAuth is asked).
bool OpenSslAccepts(pkigen::Generator& gen, const AuditCase& c, std::time_t at, int& error) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::vector<Cert> owned;
  for (const std::string& id : Ids(c.anchor)) {
    owned.push_back(Parse(gen.Der(id)));
    X509_STORE_add_cert(store.get(), owned.back().get());
  }
  std::unique_ptr<STACK_OF(X509), StackFree> chain(sk_X509_new_null());
  for (const std::string& id : Ids(c.untrusted)) {
    owned.push_back(Parse(gen.Der(id)));
    sk_X509_push(chain.get(), owned.back().get());
  }
  const Cert target = Parse(gen.Der(c.target));
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), target.get(), chain.get());
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_flags(
      param, X509_V_FLAG_X509_STRICT | X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_POLICY_CHECK);
  X509_VERIFY_PARAM_add0_policy(param, OBJ_nid2obj(NID_any_policy));
  X509_VERIFY_PARAM_set_time(param, at);
  if (c.max_depth >= 0) X509_VERIFY_PARAM_set_depth(param, c.max_depth);
  if (c.profile == kWeb) {
    X509_VERIFY_PARAM_set_auth_level(param, 2);
    X509_VERIFY_PARAM_set_purpose(param, std::string(c.purpose) == "1.3.6.1.5.5.7.3.2"
                                             ? X509_PURPOSE_SSL_CLIENT
                                             : X509_PURPOSE_SSL_SERVER);
  }
  switch (c.peer.kind) {
    case Kind::kHost:
      X509_VERIFY_PARAM_set1_host(param, c.peer.value.c_str(), c.peer.value.size());
      break;
    case Kind::kIp:
      X509_VERIFY_PARAM_set1_ip_asc(param, c.peer.value.c_str());
      break;
    case Kind::kEmail:
      X509_VERIFY_PARAM_set1_email(param, c.peer.value.c_str(), c.peer.value.size());
      break;
    default:
      break;
  }
  const bool ok = X509_verify_cert(ctx.get()) == 1;
  error = X509_STORE_CTX_get_error(ctx.get());
  return ok;
}

void PrintTo(const AuditCase& c, std::ostream* out) { *out << c.category << "/" << c.name; }

class VerifyAuditTest : public testing::TestWithParam<AuditCase> {};

TEST_P(VerifyAuditTest, GivesTheVerdict) {
  const AuditCase& c = GetParam();
  nlohmann::json scenario = nlohmann::json::parse(kBase);
  for (const auto& cert : nlohmann::json::parse(c.certs)) scenario["certs"].push_back(cert);
  pkigen::Generator gen(OSTREL_AUDIT_KEY_DIR);
  gen.AddText(scenario.dump(), c.name);

  VerifyParams params;
  for (const std::string& id : Ids(c.anchor)) params.anchors.emplace_back(gen.Der(id));
  for (const std::string& id : Ids(c.untrusted)) params.untrusted.emplace_back(gen.Der(id));
  params.check_revocation = false;
  params.time = TimeOf(gen, c.at);
  params.max_depth = c.max_depth;
  params.rules.profile = c.profile;
  params.rules.peer = c.peer;
  params.rules.purpose = c.purpose;
  PathVerifier verifier(std::move(params));
  const Result result = verifier.Verify(OpenSslCert(gen.Der(c.target)));
  const std::string code = ProblemCodeName(result.problem.code);
  EXPECT_EQ(ostrel::pki::VerdictName(result.verdict),
            std::string(ostrel::pki::VerdictName(c.verdict)))
      << code << " (" << result.problem.value << ") " << result.problem.detail;
  // The problem reported; where the case names several, every problem found, in order.
  const std::vector<std::string> expected = Ids(c.problem);
  std::vector<std::string> listed;
  for (const ostrel::pki::Problem& problem : result.problems) {
    listed.push_back(ProblemCodeName(problem.code));
  }
  EXPECT_EQ(code, expected.front()) << result.problem.detail;
  if (expected.size() > 1) {
    EXPECT_EQ(listed, expected);
  }
  if (c.libcrypto_error != 0) {
    EXPECT_EQ(result.problem.value, c.libcrypto_error) << result.problem.detail;
  }

  int openssl_error = 0;
  const bool openssl_ok = OpenSslAccepts(gen, c, TimeOf(gen, c.at), openssl_error);
  EXPECT_EQ(openssl_ok == (c.verdict == kOk), c.openssl_agrees)
      << "openssl verify " << (openssl_ok ? "accepts" : "refuses: ")
      << X509_verify_cert_error_string(openssl_error);
}

INSTANTIATE_TEST_SUITE_P(Table, VerifyAuditTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Times RFC 5280 4.1.2.5 does not allow (UTCTime and GeneralizedTime in Z with seconds, no
// fractions) make the certificate unreadable: no verdict is given on it. Its twin with
// the same time well written reads.
TEST(VerifyAudit, MalformedTimesMakeNoCertificate) {
  const struct {
    const char* bad;
    const char* good;
  } times[] = {
      {R"({"utcTime": "2712310000Z"})", R"({"utcTime": "271231000000Z"})"},
      {R"({"utcTime": "271231000000+0100"})", R"({"utcTime": "271230230000Z"})"},
      {R"({"utcTime": "271331000000Z"})", R"({"utcTime": "271231000000Z"})"},
      {R"({"generalizedTime": "20501231000000.5Z"})", R"({"generalizedTime": "20501231000000Z"})"},
      {R"({"generalizedTime": "20501231000000"})", R"({"generalizedTime": "20501231000000Z"})"},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.bad);
    nlohmann::json scenario = nlohmann::json::parse(kBase);
    for (const char* id : {"Bad", "Good"}) {
      scenario["certs"].push_back(
          {{"id", id},
           {"issuer", "Ca"},
           {"serial", 40},
           {"subject", "O=Test, OU=Leaf"},
           {"notAfter", nlohmann::json::parse(id[0] == 'B' ? t.bad : t.good)}});
    }
    pkigen::Generator gen(OSTREL_AUDIT_KEY_DIR);
    gen.AddText(scenario.dump(), "times");
    EXPECT_ANY_THROW(OpenSslCert(gen.Der("Bad")));
    EXPECT_NO_THROW(OpenSslCert(gen.Der("Good")));
  }
}

}  // namespace
