// The words of profile problems.

#include "ostrel/rule_text.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <utility>
#include <vector>

#include "ostrel/i18n.h"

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
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((static_cast<unsigned long long>(bits) & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::string RuleProblemText(const pki::Problem& p) {
  const std::string value = std::to_string(p.value);
  const std::string limit = std::to_string(p.limit);
  switch (p.code) {
    case ProblemCode::kPeerNameMalformed:
      return Format(_("'%s' is not a host name, IP address or email address to match"), {p.detail});
    case ProblemCode::kPeerNameMismatch:
      return Format(_("no subjectAltName entry matches '%s' (RFC 9525; the common name is not "
                      "consulted)"),
                    {p.detail});
    case ProblemCode::kWildcardOverPublicSuffix:
      return Format(_("the wildcard entry '%s' stands directly over a public suffix, so it "
                      "matches nothing (Baseline Requirements)"),
                    {p.detail});
    case ProblemCode::kPurposeNotAllowed:
      return Format(_("its extended key usage does not allow %s (RFC 5280 section 4.2.1.12)"),
                    {PurposeText(p.detail)});
    case ProblemCode::kKeyUsageNotAsserted:
      return Format(_("its key usage does not assert %s (RFC 5280 section 4.2.1.3)"),
                    {KeyUsageText(p.value)});
    case ProblemCode::kAuthorityKeyIdMissing:
      return _(
          "no authority key identifier; RFC 5280 requires one in every certificate that "
          "is not self-signed");
    case ProblemCode::kSubjectKeyIdMissing:
      return _("no subject key identifier; RFC 5280 requires one in every CA certificate");
    case ProblemCode::kKeyCertSignWithoutCa:
      return _(
          "key usage keyCertSign without basicConstraints CA:TRUE, which RFC 5280 "
          "forbids");
    case ProblemCode::kSerialZero:
      return _("serial number is zero; RFC 5280 requires a positive one");
    case ProblemCode::kSerialNegative:
      return _("serial number is negative; RFC 5280 requires a positive one");
    case ProblemCode::kSerialTooLong:
      return Format(_("serial number is %s octets long; RFC 5280 allows at most %s"),
                    {value, limit});
    case ProblemCode::kNameConstraintsNotCritical:
      return _("nameConstraints is not critical; RFC 5280 requires it critical");
    case ProblemCode::kNameConstraintsEmpty:
      return _(
          "nameConstraints has neither permitted nor excluded subtrees, which RFC 5280 "
          "forbids");
    case ProblemCode::kEmptySubjectWithoutAltName:
      return _("empty subject and no subjectAltName; RFC 5280 requires a critical one");
    case ProblemCode::kEmptySubjectAltNameNotCritical:
      return _(
          "empty subject and a subjectAltName that is not critical; RFC 5280 requires it "
          "critical");
    case ProblemCode::kDnsNameMalformed:
      return Format(p.value == 1 ? _("the DNS name '%s' of a name constraint is not in the "
                                     "preferred name syntax (RFC 5280 section 4.2.1.6)")
                                 : _("the DNS name '%s' of a subjectAltName entry is not in the "
                                     "preferred name syntax (RFC 5280 section 4.2.1.6)"),
                    {p.detail});
    case ProblemCode::kEmailMalformed:
      return Format(p.value == 1 ? _("the email address '%s' of a name constraint is not a "
                                     "well-formed mailbox (RFC 5280 section 4.2.1.6)")
                                 : _("the email address '%s' of a subjectAltName entry is not a "
                                     "well-formed mailbox (RFC 5280 section 4.2.1.6)"),
                    {p.detail});
    case ProblemCode::kIpAddressLength:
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
    case ProblemCode::kWildcardInExcludedSubtree:
      if (p.value - p.depth == 1) {
        return Format(_("the wildcard entry '%s' covers a name that the name constraints of its "
                        "issuer exclude (RFC 5280 section 6.1.3 (b))"),
                      {p.detail});
      }
      return Format(_("the wildcard entry '%s' covers a name that the name constraints of the "
                      "CA %s certificates above it exclude (RFC 5280 section 6.1.3 (b))"),
                    {p.detail, std::to_string(p.value - p.depth)});
    case ProblemCode::kExtensionsBeforeVersion3:
      return Format(_("a version %s certificate with extensions; RFC 5280 allows them only in "
                      "version 3"),
                    {value});
    case ProblemCode::kAltNameEmpty:
      return _("subjectAltName without any entry; RFC 5280 requires at least one");
    case ProblemCode::kExtendedKeyUsageEmpty:
      return _("extended key usage without any purpose; RFC 5280 requires at least one");
    case ProblemCode::kPathLenWithoutCa:
      return _(
          "basicConstraints with a path length but without CA:TRUE, which RFC 5280 "
          "forbids");
    case ProblemCode::kCaWithoutKeyUsage:
      return _("CA certificate without key usage; RFC 5280 requires one");
    case ProblemCode::kIntermediateNotVersion3:
      return Format(_("a version %s certificate as an intermediate CA, which RFC 5280 section "
                      "6.1.4 (k) refuses"),
                    {value});
    case ProblemCode::kNameConstraintsNotInCa:
      return _(
          "nameConstraints in a certificate that is not a CA; RFC 5280 allows it only in "
          "CA certificates");
    case ProblemCode::kUriMalformed:
      return Format(p.value == 1 ? _("the URI constraint '%s' is not a host or domain name "
                                     "(RFC 5280 section 4.2.1.10)")
                                 : _("the URI '%s' of a subjectAltName entry is not an absolute "
                                     "URI with a scheme (RFC 5280 section 4.2.1.6)"),
                    {p.detail});
    case ProblemCode::kCrlNumberMissing:
      return _("CRL without a CRL number; RFC 5280 requires one");
    case ProblemCode::kCrlNumberCritical:
      return _("CRL number extension is critical; RFC 5280 requires it non-critical");
    case ProblemCode::kBasicConstraintsMissing:
      return _("CA certificate without basicConstraints; the Web PKI requires it critical");
    case ProblemCode::kBasicConstraintsNotCritical:
      return _(
          "basicConstraints of a CA certificate is not critical; the Web PKI requires it "
          "critical");
    case ProblemCode::kPolicyConstraintsNotCritical:
      return _("policyConstraints is not critical; the Web PKI requires it critical");
    case ProblemCode::kRootHasExtendedKeyUsage:
      return _("self-signed root with an extended key usage, which the Web PKI forbids");
    case ProblemCode::kRootAuthorityKeyIdNotOwn:
      return _(
          "self-signed root whose authority key identifier is not just its own key "
          "identifier, as the Web PKI requires");
    case ProblemCode::kRsaModulusTooSmall:
      return Format(_("RSA key of %s bits; the Web PKI requires at least %s"), {value, limit});
    case ProblemCode::kRsaModulusNotMultipleOf8:
      return Format(_("RSA key of %s bits; the Web PKI requires a multiple of 8"), {value});
    case ProblemCode::kCurveNotAllowed:
      return Format(_("ECDSA key on %s; the Web PKI allows P-256, P-384 and P-521 only"),
                    {p.detail});
    case ProblemCode::kKeyTypeNotAllowed:
      return Format(_("key of type %s; the Web PKI allows RSA and ECDSA only"), {p.detail});
    case ProblemCode::kWeakSignatureDigest:
      return Format(_("signed with %s, which the Web PKI no longer accepts"), {p.detail});
    case ProblemCode::kLeafNotVersion3:
      return Format(_("a version %s end-entity certificate; the Web PKI requires version 3"),
                    {value});
    case ProblemCode::kLeafIsCa:
      return _(
          "end-entity certificate with basicConstraints CA:TRUE, which the Web PKI "
          "forbids");
    case ProblemCode::kLeafWithoutAltName:
      return _("no subjectAltName; the Web PKI requires one");
    case ProblemCode::kLeafWithoutExtendedKeyUsage:
      return _("no extended key usage; the Web PKI requires one");
    case ProblemCode::kLeafAnyExtendedKeyUsage:
      return _("extended key usage anyExtendedKeyUsage, which the Web PKI forbids");
    case ProblemCode::kLeafExtendedKeyUsageCritical:
      return _("extended key usage is critical; the Web PKI requires it non-critical");
    case ProblemCode::kCommonNameNotInAltName:
      return Format(_("common name '%s' is not one of the subjectAltName entries, as the Web "
                      "PKI requires"),
                    {p.detail});
    case ProblemCode::kAuthorityInfoAccessMalformed:
      return _("authorityInfoAccess cannot be decoded (RFC 5280 section 4.2.2.1)");
    case ProblemCode::kCaKeyUsageNotCritical:
      return _("key usage of a CA certificate is not critical; the Web PKI requires it critical");
    case ProblemCode::kCaKeyUsageIncomplete:
      return Format(_("key usage of a CA certificate does not assert %s; the Web PKI requires "
                      "keyCertSign and cRLSign"),
                    {KeyUsageText(p.value)});
    case ProblemCode::kCaKeyUsageForbiddenBits:
      return Format(_("key usage of a CA certificate asserts %s; the Web PKI allows only "
                      "digitalSignature, keyCertSign and cRLSign"),
                    {KeyUsageText(p.value)});
    default:
      return Format(_("problem %s"), {std::to_string(static_cast<int>(p.code))});
  }
}

}  // namespace ostrel
