// The words of profile problems.

#include "ostrel/rule_text.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <utility>
#include <vector>

namespace ostrel {
namespace {

using pki::ProblemCode;

constexpr char kWebPki[] = "the Web PKI";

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
      {KU_DIGITAL_SIGNATURE, "digitalSignature"}, {KU_NON_REPUDIATION, "nonRepudiation"},
      {KU_KEY_ENCIPHERMENT, "keyEncipherment"},   {KU_DATA_ENCIPHERMENT, "dataEncipherment"},
      {KU_KEY_AGREEMENT, "keyAgreement"},         {KU_KEY_CERT_SIGN, "keyCertSign"},
      {KU_CRL_SIGN, "cRLSign"},                   {KU_ENCIPHER_ONLY, "encipherOnly"},
      {KU_DECIPHER_ONLY, "decipherOnly"}};
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if ((static_cast<unsigned long long>(bits) & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string Where(bool in_constraint) {
  return in_constraint ? "name constraint" : "subjectAltName entry";
}

}  // namespace

std::string RuleProblemText(const pki::Problem& p) {
  const std::string value = std::to_string(p.value);
  const std::string limit = std::to_string(p.limit);
  switch (p.code) {
    case ProblemCode::kPeerNameMalformed:
      return "'" + p.detail + "' is not a host name, IP address or email address to match";
    case ProblemCode::kPeerNameMismatch:
      return "no subjectAltName entry matches '" + p.detail +
             "' (RFC 9525; the common name is not consulted)";
    case ProblemCode::kWildcardOverPublicSuffix:
      return "the wildcard entry '" + p.detail +
             "' stands directly over a public suffix, so it matches nothing (Baseline "
             "Requirements)";
    case ProblemCode::kPurposeNotAllowed:
      return "its extended key usage does not allow " + PurposeText(p.detail) +
             " (RFC 5280 section 4.2.1.12)";
    case ProblemCode::kKeyUsageNotAsserted:
      return "its key usage does not assert " + KeyUsageText(p.value) +
             " (RFC 5280 section 4.2.1.3)";
    case ProblemCode::kAuthorityKeyIdMissing:
      return "no authority key identifier; RFC 5280 requires one in every certificate that "
             "is not self-signed";
    case ProblemCode::kSubjectKeyIdMissing:
      return "no subject key identifier; RFC 5280 requires one in every CA certificate";
    case ProblemCode::kKeyCertSignWithoutCa:
      return "key usage keyCertSign without basicConstraints CA:TRUE, which RFC 5280 forbids";
    case ProblemCode::kSerialZero:
      return "serial number is zero; RFC 5280 requires a positive one";
    case ProblemCode::kSerialNegative:
      return "serial number is negative; RFC 5280 requires a positive one";
    case ProblemCode::kSerialTooLong:
      return "serial number is " + value + " octets long; RFC 5280 allows at most " + limit;
    case ProblemCode::kNameConstraintsNotCritical:
      return "nameConstraints is not critical; RFC 5280 requires it critical";
    case ProblemCode::kNameConstraintsEmpty:
      return "nameConstraints has neither permitted nor excluded subtrees, which RFC 5280 "
             "forbids";
    case ProblemCode::kEmptySubjectWithoutAltName:
      return "empty subject and no subjectAltName; RFC 5280 requires a critical one";
    case ProblemCode::kEmptySubjectAltNameNotCritical:
      return "empty subject and a subjectAltName that is not critical; RFC 5280 requires it "
             "critical";
    case ProblemCode::kDnsNameMalformed:
      return "the DNS name '" + p.detail + "' of a " + Where(p.value == 1) +
             " is not in the preferred name syntax (RFC 5280 section 4.2.1.6)";
    case ProblemCode::kEmailMalformed:
      return "the email address '" + p.detail + "' of a " + Where(p.value == 1) +
             " is not an addr-spec (RFC 5280 section 4.2.1.6)";
    case ProblemCode::kIpAddressLength:
      return "an iPAddress " + Where(p.limit == 1) + " of " + value +
             (p.value == 1 ? " octet" : " octets") + "; RFC 5280 allows " +
             (p.limit == 1 ? "8 or 32" : "4 or 16");
    case ProblemCode::kWildcardInExcludedSubtree:
      return "the wildcard entry '" + p.detail + "' covers a name that the name constraints " +
             (p.value - p.depth == 1
                  ? std::string("of its issuer")
                  : "of the CA " + std::to_string(p.value - p.depth) + " certificates above it") +
             " exclude (RFC 5280 section 6.1.3 (b))";
    case ProblemCode::kExtensionsBeforeVersion3:
      return "a version " + value + " certificate with extensions; RFC 5280 allows them only in "
             "version 3";
    case ProblemCode::kAltNameEmpty:
      return "subjectAltName without any entry; RFC 5280 requires at least one";
    case ProblemCode::kExtendedKeyUsageEmpty:
      return "extended key usage without any purpose; RFC 5280 requires at least one";
    case ProblemCode::kPathLenWithoutCa:
      return "basicConstraints with a path length but without CA:TRUE, which RFC 5280 forbids";
    case ProblemCode::kCaWithoutKeyUsage:
      return "CA certificate without key usage; RFC 5280 requires one";
    case ProblemCode::kIntermediateNotVersion3:
      return "a version " + value +
             " certificate as an intermediate CA, which RFC 5280 section 6.1.4 (k) refuses";
    case ProblemCode::kCrlNumberMissing:
      return "CRL without a CRL number; RFC 5280 requires one";
    case ProblemCode::kCrlNumberCritical:
      return "CRL number extension is critical; RFC 5280 requires it non-critical";
    case ProblemCode::kBasicConstraintsMissing:
      return std::string("CA certificate without basicConstraints; ") + kWebPki +
             " requires it critical";
    case ProblemCode::kBasicConstraintsNotCritical:
      return std::string("basicConstraints of a CA certificate is not critical; ") + kWebPki +
             " requires it critical";
    case ProblemCode::kPolicyConstraintsNotCritical:
      return std::string("policyConstraints is not critical; ") + kWebPki +
             " requires it critical";
    case ProblemCode::kRootHasExtendedKeyUsage:
      return std::string("self-signed root with an extended key usage, which ") + kWebPki +
             " forbids";
    case ProblemCode::kRootAuthorityKeyIdNotOwn:
      return std::string("self-signed root whose authority key identifier is not just its own "
                         "key identifier, as ") +
             kWebPki + " requires";
    case ProblemCode::kRsaModulusTooSmall:
      return "RSA key of " + value + " bits; " + kWebPki + " requires at least " + limit;
    case ProblemCode::kRsaModulusNotMultipleOf8:
      return "RSA key of " + value + " bits; " + kWebPki + " requires a multiple of 8";
    case ProblemCode::kCurveNotAllowed:
      return "ECDSA key on " + p.detail + "; " + kWebPki + " allows P-256, P-384 and P-521 only";
    case ProblemCode::kKeyTypeNotAllowed:
      return "key of type " + p.detail + "; " + kWebPki + " allows RSA and ECDSA only";
    case ProblemCode::kWeakSignatureDigest:
      return "signed with " + p.detail + ", which " + kWebPki + " no longer accepts";
    case ProblemCode::kLeafNotVersion3:
      return "a version " + value + " end-entity certificate; " + kWebPki + " requires version 3";
    case ProblemCode::kLeafIsCa:
      return std::string("end-entity certificate with basicConstraints CA:TRUE, which ") +
             kWebPki + " forbids";
    case ProblemCode::kLeafWithoutAltName:
      return std::string("no subjectAltName; ") + kWebPki + " requires one";
    case ProblemCode::kLeafWithoutExtendedKeyUsage:
      return std::string("no extended key usage; ") + kWebPki + " requires one";
    case ProblemCode::kLeafAnyExtendedKeyUsage:
      return std::string("extended key usage anyExtendedKeyUsage, which ") + kWebPki +
             " forbids";
    case ProblemCode::kLeafExtendedKeyUsageCritical:
      return std::string("extended key usage is critical; ") + kWebPki +
             " requires it non-critical";
    case ProblemCode::kCommonNameNotInAltName:
      return "common name '" + p.detail + "' is not one of the subjectAltName entries, as " +
             kWebPki + " requires";
    case ProblemCode::kAuthorityInfoAccessMalformed:
      return "authorityInfoAccess cannot be decoded (RFC 5280 section 4.2.2.1)";
    default:
      return "problem " + std::to_string(static_cast<int>(p.code));
  }
}

}  // namespace ostrel
