// The words of profile problems.

#include "ostrel/rule_text.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <iterator>
#include <utility>
#include <vector>

#include "ostrel/i18n.h"
#include "ostrel/problem_words.h"

namespace ostrel {
namespace {

using pki::ProblemCode;

// "serverAuth (1.3.6.1.5.5.7.3.1)" for a known OID, the OID alone otherwise.
std::string PurposeText(const std::string& oid) {
  ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
  const int nid = obj != nullptr ? OBJ_obj2nid(obj) : NID_undef;
  ASN1_OBJECT_free(obj);
  if (nid == NID_undef) return oid;
  return std::string(OBJ_nid2sn(nid)) + " (" + oid + ")";
}

std::string KeyUsageText(long long bits) {
  std::string out;
  for (const std::string& name : KeyUsageNames(bits)) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::vector<std::string> KeyUsageNames(long long bits) {
  static const std::pair<unsigned, const char*> kNames[] = {
      {KU_DIGITAL_SIGNATURE, "digitalSignature"},
      {KU_NON_REPUDIATION, "nonRepudiation"},
      {KU_KEY_ENCIPHERMENT, "keyEncipherment"},
      {KU_DATA_ENCIPHERMENT, "dataEncipherment"},
      {KU_KEY_AGREEMENT, "keyAgreement"},
      {KU_KEY_CERT_SIGN, "keyCertSign"},
      {KU_CRL_SIGN, "cRLSign"},
      {KU_ENCIPHER_ONLY, "encipherOnly"},
      {KU_DECIPHER_ONLY, "decipherOnly"}};
  std::vector<std::string> names;
  for (const auto& [bit, name] : kNames) {
    if ((static_cast<unsigned long long>(bits) & bit) != 0) names.emplace_back(name);
  }
  return names;
}

template <>
std::string ProblemWords<ProblemCode::kPeerNameMalformed>(const pki::Problem& p) {
  return Format(_("'%s' is not a host name, IP address or email address to match"), {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kPeerNameMismatch>(const pki::Problem& p) {
  return Format(_("no subjectAltName entry matches '%s' (RFC 9525; the common name is not "
                  "consulted)"),
                {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kWildcardOverPublicSuffix>(const pki::Problem& p) {
  return Format(_("the wildcard entry '%s' stands directly over a public suffix, so it "
                  "matches nothing (Baseline Requirements)"),
                {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kPurposeNotAllowed>(const pki::Problem& p) {
  return Format(_("its extended key usage does not allow %s (RFC 5280 section 4.2.1.12)"),
                {PurposeText(p.detail)});
}

template <>
std::string ProblemWords<ProblemCode::kKeyUsageNotAsserted>(const pki::Problem& p) {
  return Format(_("its key usage does not assert %s (RFC 5280 section 4.2.1.3)"),
                {KeyUsageText(p.value)});
}

template <>
std::string ProblemWords<ProblemCode::kAuthorityKeyIdMissing>(const pki::Problem& /*p*/) {
  return _(
      "no authority key identifier; RFC 5280 requires one in every certificate that "
      "is not self-signed");
}

template <>
std::string ProblemWords<ProblemCode::kSubjectKeyIdMissing>(const pki::Problem& /*p*/) {
  return _("no subject key identifier; RFC 5280 requires one in every CA certificate");
}

template <>
std::string ProblemWords<ProblemCode::kKeyCertSignWithoutCa>(const pki::Problem& /*p*/) {
  return _(
      "key usage keyCertSign without basicConstraints CA:TRUE, which RFC 5280 "
      "forbids");
}

template <>
std::string ProblemWords<ProblemCode::kSerialZero>(const pki::Problem& /*p*/) {
  return _("serial number is zero; RFC 5280 requires a positive one");
}

template <>
std::string ProblemWords<ProblemCode::kSerialNegative>(const pki::Problem& /*p*/) {
  return _("serial number is negative; RFC 5280 requires a positive one");
}

template <>
std::string ProblemWords<ProblemCode::kSerialTooLong>(const pki::Problem& p) {
  return Format(_("serial number is %s octets long; RFC 5280 allows at most %s"),
                {std::to_string(p.value), std::to_string(p.limit)});
}

template <>
std::string ProblemWords<ProblemCode::kNameConstraintsNotCritical>(const pki::Problem& /*p*/) {
  return _("nameConstraints is not critical; RFC 5280 requires it critical");
}

template <>
std::string ProblemWords<ProblemCode::kNameConstraintsEmpty>(const pki::Problem& /*p*/) {
  return _(
      "nameConstraints has neither permitted nor excluded subtrees, which RFC 5280 "
      "forbids");
}

template <>
std::string ProblemWords<ProblemCode::kEmptySubjectWithoutAltName>(const pki::Problem& /*p*/) {
  return _("empty subject and no subjectAltName; RFC 5280 requires a critical one");
}

template <>
std::string ProblemWords<ProblemCode::kEmptySubjectAltNameNotCritical>(const pki::Problem& /*p*/) {
  return _(
      "empty subject and a subjectAltName that is not critical; RFC 5280 requires it "
      "critical");
}

template <>
std::string ProblemWords<ProblemCode::kDnsNameMalformed>(const pki::Problem& p) {
  return Format(p.value == 1 ? _("the DNS name '%s' of a name constraint is not in the "
                                 "preferred name syntax (RFC 5280 section 4.2.1.6)")
                             : _("the DNS name '%s' of a subjectAltName entry is not in the "
                                 "preferred name syntax (RFC 5280 section 4.2.1.6)"),
                {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kEmailMalformed>(const pki::Problem& p) {
  return Format(p.value == 1 ? _("the email address '%s' of a name constraint is not a "
                                 "well-formed mailbox (RFC 5280 section 4.2.1.6)")
                             : _("the email address '%s' of a subjectAltName entry is not a "
                                 "well-formed mailbox (RFC 5280 section 4.2.1.6)"),
                {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kIpAddressLength>(const pki::Problem& p) {
  const std::string value = std::to_string(p.value);
  // RFC 5280 allows 8 or 32 octets in a name constraint, 4 or 16 in an entry.
  if (p.limit == 1) {
    return Format(p.value == 1 ? _("an iPAddress name constraint of %s octet; RFC 5280 "
                                   "allows 8 or 32")
                               : _("an iPAddress name constraint of %s octets; RFC 5280 "
                                   "allows 8 or 32"),
                  {value});
  }
  return Format(p.value == 1 ? _("an iPAddress subjectAltName entry of %s octet; RFC 5280 "
                                 "allows 4 or 16")
                             : _("an iPAddress subjectAltName entry of %s octets; RFC 5280 "
                                 "allows 4 or 16"),
                {value});
}

template <>
std::string ProblemWords<ProblemCode::kWildcardInExcludedSubtree>(const pki::Problem& p) {
  if (p.value - p.depth == 1) {
    return Format(_("the wildcard entry '%s' covers a name that the name constraints of its "
                    "issuer exclude (RFC 5280 section 6.1.3 (b))"),
                  {p.detail});
  }
  return Format(_("the wildcard entry '%s' covers a name that the name constraints of the "
                  "CA %s certificates above it exclude (RFC 5280 section 6.1.3 (b))"),
                {p.detail, std::to_string(p.value - p.depth)});
}

template <>
std::string ProblemWords<ProblemCode::kExtensionsBeforeVersion3>(const pki::Problem& p) {
  return Format(_("a version %s certificate with extensions; RFC 5280 allows them only in "
                  "version 3"),
                {std::to_string(p.value)});
}

template <>
std::string ProblemWords<ProblemCode::kAltNameEmpty>(const pki::Problem& /*p*/) {
  return _("subjectAltName without any entry; RFC 5280 requires at least one");
}

template <>
std::string ProblemWords<ProblemCode::kExtendedKeyUsageEmpty>(const pki::Problem& /*p*/) {
  return _("extended key usage without any purpose; RFC 5280 requires at least one");
}

template <>
std::string ProblemWords<ProblemCode::kPathLenWithoutCa>(const pki::Problem& /*p*/) {
  return _(
      "basicConstraints with a path length but without CA:TRUE, which RFC 5280 "
      "forbids");
}

template <>
std::string ProblemWords<ProblemCode::kCaWithoutKeyUsage>(const pki::Problem& /*p*/) {
  return _("CA certificate without key usage; RFC 5280 requires one");
}

template <>
std::string ProblemWords<ProblemCode::kIntermediateNotVersion3>(const pki::Problem& p) {
  return Format(_("a version %s certificate as an intermediate CA, which RFC 5280 section "
                  "6.1.4 (k) refuses"),
                {std::to_string(p.value)});
}

template <>
std::string ProblemWords<ProblemCode::kNameConstraintsNotInCa>(const pki::Problem& /*p*/) {
  return _(
      "nameConstraints in a certificate that is not a CA; RFC 5280 allows it only in "
      "CA certificates");
}

template <>
std::string ProblemWords<ProblemCode::kUriMalformed>(const pki::Problem& p) {
  return Format(p.value == 1 ? _("the URI constraint '%s' is not a host or domain name "
                                 "(RFC 5280 section 4.2.1.10)")
                             : _("the URI '%s' of a subjectAltName entry is not an absolute "
                                 "URI with a scheme (RFC 5280 section 4.2.1.6)"),
                {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kCrlNumberMissing>(const pki::Problem& /*p*/) {
  return _("CRL without a CRL number; RFC 5280 requires one");
}

template <>
std::string ProblemWords<ProblemCode::kCrlNumberCritical>(const pki::Problem& /*p*/) {
  return _("CRL number extension is critical; RFC 5280 requires it non-critical");
}

template <>
std::string ProblemWords<ProblemCode::kBasicConstraintsMissing>(const pki::Problem& /*p*/) {
  return _("CA certificate without basicConstraints; the Web PKI requires it critical");
}

template <>
std::string ProblemWords<ProblemCode::kBasicConstraintsNotCritical>(const pki::Problem& /*p*/) {
  return _(
      "basicConstraints of a CA certificate is not critical; the Web PKI requires it "
      "critical");
}

template <>
std::string ProblemWords<ProblemCode::kPolicyConstraintsNotCritical>(const pki::Problem& /*p*/) {
  return _("policyConstraints is not critical; the Web PKI requires it critical");
}

template <>
std::string ProblemWords<ProblemCode::kRootHasExtendedKeyUsage>(const pki::Problem& /*p*/) {
  return _("self-signed root with an extended key usage, which the Web PKI forbids");
}

template <>
std::string ProblemWords<ProblemCode::kRootAuthorityKeyIdNotOwn>(const pki::Problem& /*p*/) {
  return _(
      "self-signed root whose authority key identifier is not just its own key "
      "identifier, as the Web PKI requires");
}

template <>
std::string ProblemWords<ProblemCode::kRsaModulusTooSmall>(const pki::Problem& p) {
  return Format(_("RSA key of %s bits; the Web PKI requires at least %s"),
                {std::to_string(p.value), std::to_string(p.limit)});
}

template <>
std::string ProblemWords<ProblemCode::kRsaModulusNotMultipleOf8>(const pki::Problem& p) {
  return Format(_("RSA key of %s bits; the Web PKI requires a multiple of 8"),
                {std::to_string(p.value)});
}

template <>
std::string ProblemWords<ProblemCode::kCurveNotAllowed>(const pki::Problem& p) {
  return Format(_("ECDSA key on %s; the Web PKI allows P-256, P-384 and P-521 only"), {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kKeyTypeNotAllowed>(const pki::Problem& p) {
  return Format(_("key of type %s; the Web PKI allows RSA and ECDSA only"), {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kWeakSignatureDigest>(const pki::Problem& p) {
  return Format(_("signed with %s, which the Web PKI no longer accepts"), {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kLeafNotVersion3>(const pki::Problem& p) {
  return Format(_("a version %s end-entity certificate; the Web PKI requires version 3"),
                {std::to_string(p.value)});
}

template <>
std::string ProblemWords<ProblemCode::kLeafIsCa>(const pki::Problem& /*p*/) {
  return _(
      "end-entity certificate with basicConstraints CA:TRUE, which the Web PKI "
      "forbids");
}

template <>
std::string ProblemWords<ProblemCode::kLeafWithoutAltName>(const pki::Problem& /*p*/) {
  return _("no subjectAltName; the Web PKI requires one");
}

template <>
std::string ProblemWords<ProblemCode::kLeafWithoutExtendedKeyUsage>(const pki::Problem& /*p*/) {
  return _("no extended key usage; the Web PKI requires one");
}

template <>
std::string ProblemWords<ProblemCode::kLeafAnyExtendedKeyUsage>(const pki::Problem& /*p*/) {
  return _("extended key usage anyExtendedKeyUsage, which the Web PKI forbids");
}

template <>
std::string ProblemWords<ProblemCode::kLeafExtendedKeyUsageCritical>(const pki::Problem& /*p*/) {
  return _("extended key usage is critical; the Web PKI requires it non-critical");
}

template <>
std::string ProblemWords<ProblemCode::kCommonNameNotInAltName>(const pki::Problem& p) {
  return Format(_("common name '%s' is not one of the subjectAltName entries, as the Web "
                  "PKI requires"),
                {p.detail});
}

template <>
std::string ProblemWords<ProblemCode::kAuthorityInfoAccessMalformed>(const pki::Problem& /*p*/) {
  return _("authorityInfoAccess cannot be decoded (RFC 5280 section 4.2.2.1)");
}

template <>
std::string ProblemWords<ProblemCode::kCaKeyUsageNotCritical>(const pki::Problem& /*p*/) {
  return _("key usage of a CA certificate is not critical; the Web PKI requires it critical");
}

template <>
std::string ProblemWords<ProblemCode::kCaKeyUsageIncomplete>(const pki::Problem& p) {
  return Format(_("key usage of a CA certificate does not assert %s; the Web PKI requires "
                  "keyCertSign and cRLSign"),
                {KeyUsageText(p.value)});
}

template <>
std::string ProblemWords<ProblemCode::kCaKeyUsageForbiddenBits>(const pki::Problem& p) {
  return Format(_("key usage of a CA certificate asserts %s; the Web PKI allows only "
                  "digitalSignature, keyCertSign and cRLSign"),
                {KeyUsageText(p.value)});
}

namespace {

// The profile block's words, in the table's order.
constexpr ProblemWordsFunction kRuleWords[] = {
#define OSTREL_RULE_WORDS(code, ...) &ProblemWords<ProblemCode::code>,
    OSTREL_PKI_PROFILE_PROBLEM_CODES(OSTREL_RULE_WORDS)
#undef OSTREL_RULE_WORDS
};
constexpr int kFirstRule = static_cast<int>(ProblemCode::kProfileFirst) + 1;

}  // namespace

std::string RuleProblemText(const pki::Problem& p) {
  const int index = static_cast<int>(p.code) - kFirstRule;
  if (!pki::IsProfileCode(p.code) || index >= static_cast<int>(std::size(kRuleWords))) {
    return Format(_("problem %s"), {std::to_string(static_cast<int>(p.code))});
  }
  return kRuleWords[index](p);
}

}  // namespace ostrel
