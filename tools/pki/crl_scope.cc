// CRL facts, certificate distribution points and the scope test of RFC 5280 6.3.3.

#include "pki/crl_scope.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include "openssl/openssl_support.h"
#include "pki/x509_refs.h"

namespace ostrel {
namespace pki {
namespace {

// Reason bits of ReasonFlags, by bit number.
const char* const kReasonFlagNames[] = {
    "unused",      "keyCompromise",        "cACompromise",    "affiliationChanged",
    "superseded",  "cessationOfOperation", "certificateHold", "privilegeWithdrawn",
    "aACompromise"};

unsigned ReasonsOf(const ASN1_BIT_STRING* bits) {
  if (bits == nullptr) return kAllReasons;
  unsigned mask = 0;
  for (int n = 1; n <= 8; ++n) {
    if (ASN1_BIT_STRING_get_bit(bits, n) != 0) mask |= 1u << n;
  }
  return mask;
}

GeneralNamesPtr CopyNames(const GENERAL_NAMES* names) {
  GeneralNamesPtr copy(sk_GENERAL_NAME_new_null());
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    GENERAL_NAME* name = GENERAL_NAME_dup(sk_GENERAL_NAME_value(names, i));
    if (name != nullptr) sk_GENERAL_NAME_push(copy.get(), name);
  }
  return copy;
}

// The first directoryName of names, or null.
const X509_NAME* FirstDirectoryName(const GENERAL_NAMES* names) {
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_DIRNAME) return name->d.directoryName;
  }
  return nullptr;
}

// The full names of a DistributionPointName: its fullName, or its relative name appended
// as one more RDN to base. Null when there is none to give.
GeneralNamesPtr FullNames(const DIST_POINT_NAME* point, const X509_NAME* base) {
  if (point == nullptr) return nullptr;
  if (point->type == 0) return CopyNames(point->name.fullname);
  if (base == nullptr) return nullptr;
  X509_NAME* name = X509_NAME_dup(base);
  if (name == nullptr) return nullptr;
  const STACK_OF(X509_NAME_ENTRY)* rdn = point->name.relativename;
  for (int i = 0; i < sk_X509_NAME_ENTRY_num(rdn); ++i) {
    X509_NAME_add_entry(name, sk_X509_NAME_ENTRY_value(rdn, i), -1, i == 0 ? 0 : -1);
  }
  GENERAL_NAME* general = GENERAL_NAME_new();
  if (general == nullptr) {
    X509_NAME_free(name);
    return nullptr;
  }
  GENERAL_NAME_set0_value(general, GEN_DIRNAME, name);
  GeneralNamesPtr names(sk_GENERAL_NAME_new_null());
  sk_GENERAL_NAME_push(names.get(), general);
  return names;
}

bool AnyNameInCommon(const GENERAL_NAMES* a, const GENERAL_NAMES* b) {
  for (int i = 0; i < sk_GENERAL_NAME_num(a); ++i) {
    for (int j = 0; j < sk_GENERAL_NAME_num(b); ++j) {
      if (GENERAL_NAME_cmp(sk_GENERAL_NAME_value(a, i), sk_GENERAL_NAME_value(b, j)) == 0) {
        return true;
      }
    }
  }
  return false;
}

std::string ExtensionBytes(const X509_CRL* crl, int nid) {
  const int at = X509_CRL_get_ext_by_NID(crl, nid, -1);
  if (at < 0) return "";
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_CRL_get_ext(crl, at));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                     static_cast<std::size_t>(ASN1_STRING_length(data)));
}

// Decodes the CRL extension nid; null when absent. A repeated or undecodable extension
// is noted in facts.malformed.
template <typename T>
T* CrlExtension(const X509_CRL* crl, int nid, const char* what, CrlFacts& facts) {
  int critical = -1;
  void* value = X509_CRL_get_ext_d2i(crl, nid, &critical, nullptr);
  if (critical == -2 && facts.malformed.empty()) {
    facts.malformed = std::string("repeated ") + what + " extension";
  } else if (critical >= 0 && value == nullptr && facts.malformed.empty()) {
    facts.malformed = std::string("malformed ") + what + " extension";
  }
  ERR_clear_error();
  return static_cast<T*>(value);
}

}  // namespace

std::vector<std::string> ReasonMaskNames(unsigned mask) {
  std::vector<std::string> names;
  for (int n = 1; n <= 8; ++n) {
    if ((mask & (1u << n)) != 0) names.emplace_back(kReasonFlagNames[n]);
  }
  return names;
}

std::string ReasonMaskText(unsigned mask) {
  std::string text;
  for (const std::string& name : ReasonMaskNames(mask)) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The time in seconds, read by the CRL module's own strict rule (RFC 5280's forms only).
bool TimeOf(const ASN1_TIME* time, std::time_t& seconds) {
  long long value = 0;
  if (!UtcSeconds(time, value)) return false;  // no time, or not one of those forms
  seconds = static_cast<std::time_t>(value);
  return true;
}

std::string IntegerText(const ASN1_INTEGER* value) { return SerialText(value); }

CrlFacts ReadCrlFacts(const X509_CRL* crl) {
  CrlFacts facts;
  if (!TimeOf(X509_CRL_get0_lastUpdate(crl), facts.this_update)) {
    facts.malformed = "unreadable this update";
  }
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl)) {
    facts.has_next_update = true;
    if (!TimeOf(next, facts.next_update) && facts.malformed.empty()) {
      facts.malformed = "unreadable next update";
    }
  }
  facts.number.reset(CrlExtension<ASN1_INTEGER>(crl, NID_crl_number, "CRL number", facts));
  facts.base_number.reset(
      CrlExtension<ASN1_INTEGER>(crl, NID_delta_crl, "delta CRL indicator", facts));
  facts.delta = X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0;
  if (AUTHORITY_KEYID* aki = CrlExtension<AUTHORITY_KEYID>(crl, NID_authority_key_identifier,
                                                           "authority key identifier", facts)) {
    if (aki->keyid != nullptr) {
      facts.authority_key_id.assign(
          reinterpret_cast<const char*>(ASN1_STRING_get0_data(aki->keyid)),
          static_cast<std::size_t>(ASN1_STRING_length(aki->keyid)));
    }
    AUTHORITY_KEYID_free(aki);
  }
  if (ISSUING_DIST_POINT* idp = CrlExtension<ISSUING_DIST_POINT>(
          crl, NID_issuing_distribution_point, "issuing distribution point", facts)) {
    facts.has_idp = true;
    facts.idp_der = ExtensionBytes(crl, NID_issuing_distribution_point);
    facts.idp_names = FullNames(idp->distpoint, X509_CRL_get_issuer(crl));
    facts.only_user = idp->onlyuser > 0;
    facts.only_ca = idp->onlyCA > 0;
    facts.only_attribute = idp->onlyattr > 0;
    facts.indirect = idp->indirectCRL > 0;
    facts.idp_reasons = ReasonsOf(idp->onlysomereasons);
    ISSUING_DIST_POINT_free(idp);
  } else if (X509_CRL_get_ext_by_NID(crl, NID_issuing_distribution_point, -1) >= 0) {
    facts.has_idp = true;  // present but unreadable: noted as malformed
  }
  if (facts.delta && (facts.base_number == nullptr || facts.number == nullptr) &&
      facts.malformed.empty()) {
    facts.malformed = "delta CRL without a CRL number";
  }

  const STACK_OF(X509_EXTENSION)* extensions = X509_CRL_get0_extensions(crl);
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    if (X509_EXTENSION_get_critical(extension) == 0) continue;
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    switch (OBJ_obj2nid(object)) {
      case NID_authority_key_identifier:
      case NID_issuer_alt_name:
      case NID_crl_number:
      case NID_delta_crl:
      case NID_issuing_distribution_point:
      case NID_freshest_crl:
        continue;
      default:
        break;
    }
    char oid[128];
    OBJ_obj2txt(oid, sizeof oid, object, 1);
    facts.unknown_critical = oid;
    break;
  }
  return facts;
}

X509CrlPtr RecordedCrlHeader(const crlindex::CrlIndexInfo& info) {
  ErrorQueueBoundary boundary;
  X509CrlPtr crl(X509_CRL_new());
  bool ok = crl != nullptr && X509_CRL_set_version(crl.get(), 1) == 1;
  const unsigned char* at = info.issuer.data();
  X509_NAME* issuer = d2i_X509_NAME(nullptr, &at, static_cast<long>(info.issuer.size()));
  ok = ok && issuer != nullptr && X509_CRL_set_issuer_name(crl.get(), issuer) == 1;
  X509_NAME_free(issuer);
  ASN1_TIME* time = ASN1_TIME_set(nullptr, static_cast<std::time_t>(info.this_update));
  ok = ok && time != nullptr && X509_CRL_set1_lastUpdate(crl.get(), time) == 1;
  if (info.has_next_update) {
    // A time that cannot be one leaves time as it was (still to be freed), not null.
    ASN1_TIME* next = ASN1_TIME_set(time, static_cast<std::time_t>(info.next_update));
    ok = ok && next != nullptr && X509_CRL_set1_nextUpdate(crl.get(), next) == 1;
    if (next != nullptr) time = next;
  }
  ASN1_TIME_free(time);
  if (ok && !info.extensions.empty()) {
    at = info.extensions.data();
    STACK_OF(X509_EXTENSION)* extensions =
        d2i_X509_EXTENSIONS(nullptr, &at, static_cast<long>(info.extensions.size()));
    ok = extensions != nullptr && at == info.extensions.data() + info.extensions.size();
    for (int i = 0; ok && i < sk_X509_EXTENSION_num(extensions); ++i) {
      ok = X509_CRL_add_ext(crl.get(), sk_X509_EXTENSION_value(extensions, i), -1) == 1;
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  }
  if (!ok) crl.reset();
  return crl;
}

bool ReadDistributionPoints(const X509* cert, std::vector<DistributionPoint>& points,
                            ProblemCode& why) {
  points.clear();
  int critical = -1;
  auto* dps = static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(cert, NID_crl_distribution_points, &critical, nullptr));
  ERR_clear_error();
  if (dps == nullptr) {
    if (critical == -1) {
      points.emplace_back();
      return true;
    }
    why = critical == -2 ? ProblemCode::kDistributionPointsRepeated
                         : ProblemCode::kDistributionPointsMalformed;
    return false;
  }
  for (int i = 0; i < sk_DIST_POINT_num(dps); ++i) {
    const DIST_POINT* dp = sk_DIST_POINT_value(dps, i);
    DistributionPoint point;
    if (dp->CRLissuer != nullptr) point.crl_issuer = CopyNames(dp->CRLissuer);
    const X509_NAME* base =
        dp->CRLissuer != nullptr ? FirstDirectoryName(dp->CRLissuer) : X509_get_issuer_name(cert);
    point.names = FullNames(dp->distpoint, base);
    point.reasons = ReasonsOf(dp->reasons);
    points.push_back(std::move(point));
  }
  CRL_DIST_POINTS_free(dps);
  if (points.empty()) points.emplace_back();
  return true;
}

bool NamesHoldDirectoryName(const GENERAL_NAMES* names, const X509_NAME* name) {
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* general = sk_GENERAL_NAME_value(names, i);
    if (general->type == GEN_DIRNAME && X509_NAME_cmp(general->d.directoryName, name) == 0) {
      return true;
    }
  }
  return false;
}

bool CrlIssuerMatches(const X509_CRL* crl, const CrlFacts& facts, const X509* cert,
                      const DistributionPoint& point) {
  const X509_NAME* issuer = X509_CRL_get_issuer(crl);
  if (point.crl_issuer != nullptr) {
    return facts.indirect && NamesHoldDirectoryName(point.crl_issuer.get(), issuer);
  }
  return X509_NAME_cmp(issuer, X509_get_issuer_name(cert)) == 0;
}

bool InIdpScope(const CrlFacts& facts, const X509* cert, const DistributionPoint& point,
                ProblemCode& why) {
  if (!facts.has_idp) return true;
  if (facts.idp_names != nullptr) {
    bool matched = false;
    if (point.names != nullptr) {
      matched = AnyNameInCommon(facts.idp_names.get(), point.names.get());
    } else if (point.crl_issuer != nullptr) {
      matched = AnyNameInCommon(facts.idp_names.get(), point.crl_issuer.get());
    } else {
      matched = NamesHoldDirectoryName(facts.idp_names.get(), X509_get_issuer_name(cert));
    }
    if (!matched) {
      why = ProblemCode::kCrlScopeOtherPoint;
      return false;
    }
  }
  const bool is_ca = (X509_get_extension_flags(const_cast<X509*>(cert)) & EXFLAG_CA) != 0;
  if (facts.only_user && is_ca) {
    why = ProblemCode::kCrlScopeOnlyUser;
    return false;
  }
  if (facts.only_ca && !is_ca) {
    why = ProblemCode::kCrlScopeOnlyCa;
    return false;
  }
  if (facts.only_attribute) {
    why = ProblemCode::kCrlScopeOnlyAttribute;
    return false;
  }
  return true;
}

}  // namespace pki
}  // namespace ostrel
