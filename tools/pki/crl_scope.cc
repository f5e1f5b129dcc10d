// CRL facts, certificate distribution points and the scope test of RFC 5280 6.3.3.

#include "pki/crl_scope.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <new>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"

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

// The URIs of the full names of points, in order.
std::vector<std::string> PointUris(const CRL_DIST_POINTS* points) {
  std::vector<std::string> uris;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT_NAME* name = sk_DIST_POINT_value(points, i)->distpoint;
    if (name == nullptr || name->type != 0) continue;
    for (std::string& uri : UriNames(name->name.fullname)) uris.push_back(std::move(uri));
  }
  return uris;
}

using ExtensionStack = STACK_OF(X509_EXTENSION);

struct ExtensionStackFree {
  void operator()(ExtensionStack* extensions) const {
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  }
};

std::string ExtensionBytes(const ExtensionStack* extensions, int nid) {
  const int at = X509v3_get_ext_by_NID(extensions, nid, -1);
  if (at < 0) return "";
  const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509v3_get_ext(extensions, at));
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                     static_cast<std::size_t>(ASN1_STRING_length(data)));
}

// Decodes the CRL extension nid; null when absent. A repeated or undecodable extension
// is noted in facts.malformed.
template <typename T>
T* CrlExtension(const ExtensionStack* extensions, int nid, const char* what, CrlFacts& facts) {
  int critical = -1;
  void* value = X509V3_get_d2i(extensions, nid, &critical, nullptr);
  if (critical == -2 && facts.malformed.empty()) {
    facts.malformed = std::string("repeated ") + what + " extension";
  } else if (critical >= 0 && value == nullptr && facts.malformed.empty()) {
    facts.malformed = std::string("malformed ") + what + " extension";
  }
  // Only a failed decode leaves errors; touching the queue otherwise would set up
  // libcrypto's error strings for nothing, a good part of a small check's time.
  if (value == nullptr && critical >= 0) ERR_clear_error();
  return static_cast<T*>(value);
}

// The CRL extensions this module processes; a critical one of another kind makes a CRL
// unusable.
bool Processed(int nid) {
  switch (nid) {
    case NID_authority_key_identifier:
    case NID_issuer_alt_name:
    case NID_crl_number:
    case NID_delta_crl:
    case NID_issuing_distribution_point:
    case NID_freshest_crl:
      return true;
    default:
      return false;
  }
}

// What the CRL extensions say (a CRL's, or those an index recorded of its CRL), a
// relative IDP name resolved against issuer, into facts.
void ReadExtensions(const ExtensionStack* extensions, const X509_NAME* issuer, CrlFacts& facts) {
  for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
    X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions, i);
    const ASN1_OBJECT* object = X509_EXTENSION_get_object(extension);
    CrlExtensionFact fact;
    fact.nid = OBJ_obj2nid(object);
    char oid[128] = "";
    OBJ_obj2txt(oid, sizeof oid, object, 1);
    fact.oid = oid;
    fact.critical = X509_EXTENSION_get_critical(extension) != 0;
    if (fact.critical && !Processed(fact.nid) && facts.unknown_critical.empty()) {
      facts.unknown_critical = fact.oid;
    }
    facts.extensions.push_back(std::move(fact));
  }
  facts.number.reset(CrlExtension<ASN1_INTEGER>(extensions, NID_crl_number, "CRL number", facts));
  facts.base_number.reset(
      CrlExtension<ASN1_INTEGER>(extensions, NID_delta_crl, "delta CRL indicator", facts));
  facts.delta = facts.Extension(NID_delta_crl) != nullptr;
  facts.has_freshest_crl = facts.Extension(NID_freshest_crl) != nullptr;
  // Only where deltas may be fetched from: one that cannot be read names none, and does
  // not make the CRL unusable.
  if (auto* points = static_cast<CRL_DIST_POINTS*>(
          X509V3_get_d2i(extensions, NID_freshest_crl, nullptr, nullptr))) {
    facts.freshest_uris = PointUris(points);
    CRL_DIST_POINTS_free(points);
  }
  ERR_clear_error();
  if (AUTHORITY_KEYID* aki = CrlExtension<AUTHORITY_KEYID>(extensions, NID_authority_key_identifier,
                                                           "authority key identifier", facts)) {
    if (aki->keyid != nullptr) {
      facts.authority_key_id.assign(
          reinterpret_cast<const char*>(ASN1_STRING_get0_data(aki->keyid)),
          static_cast<std::size_t>(ASN1_STRING_length(aki->keyid)));
    }
    AUTHORITY_KEYID_free(aki);
  }
  if (ISSUING_DIST_POINT* idp = CrlExtension<ISSUING_DIST_POINT>(
          extensions, NID_issuing_distribution_point, "issuing distribution point", facts)) {
    facts.has_idp = true;
    facts.idp_der = ExtensionBytes(extensions, NID_issuing_distribution_point);
    facts.idp_names = FullNames(idp->distpoint, issuer);
    facts.only_user = idp->onlyuser > 0;
    facts.only_ca = idp->onlyCA > 0;
    facts.only_attribute = idp->onlyattr > 0;
    facts.indirect = idp->indirectCRL > 0;
    facts.idp_reasons = ReasonsOf(idp->onlysomereasons);
    ISSUING_DIST_POINT_free(idp);
  } else if (facts.Extension(NID_issuing_distribution_point) != nullptr) {
    facts.has_idp = true;  // present but unreadable: noted as malformed
  }
  if (facts.delta && (facts.base_number == nullptr || facts.number == nullptr) &&
      facts.malformed.empty()) {
    facts.malformed = "delta CRL without a CRL number";
  }
}

OstrelSDK::Common::OstrelException IndexHeaderError(const std::string& what) {
  OstrelSDK::Common::OstrelException e(OstrelSDK::Common::OstrelException::CRLFORMAT);
  e.AppendDetail(what);
  return e;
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

const CrlExtensionFact* CrlFacts::Extension(int nid) const {
  for (const CrlExtensionFact& extension : extensions) {
    if (extension.nid == nid) return &extension;
  }
  return nullptr;
}

CrlFacts CrlFacts::FromCrl(const X509_CRL* crl) {
  CrlFacts facts;
  facts.issuer.reset(X509_NAME_dup(X509_CRL_get_issuer(crl)));
  if (facts.issuer == nullptr) throw std::bad_alloc();
  if (!TimeOf(X509_CRL_get0_lastUpdate(crl), facts.this_update)) {
    facts.malformed = "unreadable this update";
  }
  if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl)) {
    facts.has_next_update = true;
    if (!TimeOf(next, facts.next_update) && facts.malformed.empty()) {
      facts.malformed = "unreadable next update";
    }
  }
  ReadExtensions(X509_CRL_get0_extensions(crl), facts.issuer.get(), facts);
  facts.signature_algorithms_match = CrlSignatureAlgorithmsMatch(crl);
  return facts;
}

CrlFacts CrlFacts::FromIndex(const crlindex::CrlIndexInfo& info) {
  CrlFacts facts;
  const unsigned char* at = info.issuer.data();
  const unsigned char* const issuer_end = at + info.issuer.size();
  facts.issuer.reset(d2i_X509_NAME(nullptr, &at, static_cast<long>(info.issuer.size())));
  if (facts.issuer == nullptr || at != issuer_end) {
    ERR_clear_error();
    throw IndexHeaderError("the recorded CRL issuer is not a Name");
  }
  // The index's writer read the times by the rule TimeOf reads them with.
  facts.this_update = static_cast<std::time_t>(info.this_update);
  facts.has_next_update = info.has_next_update;
  if (info.has_next_update) facts.next_update = static_cast<std::time_t>(info.next_update);
  std::unique_ptr<ExtensionStack, ExtensionStackFree> extensions;
  if (!info.extensions.empty()) {
    at = info.extensions.data();
    const unsigned char* const extensions_end = at + info.extensions.size();
    extensions.reset(d2i_X509_EXTENSIONS(nullptr, &at, static_cast<long>(info.extensions.size())));
    if (extensions == nullptr || at != extensions_end) {
      ERR_clear_error();
      throw IndexHeaderError("the recorded CRL extensions do not decode");
    }
  }
  ReadExtensions(extensions.get(), facts.issuer.get(), facts);
  // crl index writes an index only of a list whose signature verified, which one whose
  // two identifiers differ never does (OpenSslCrl::VerifySignature).
  facts.signature_algorithms_match = true;
  return facts;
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

std::vector<std::string> UriNames(const GENERAL_NAMES* names) {
  std::vector<std::string> uris;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* general = sk_GENERAL_NAME_value(names, i);
    if (general->type != GEN_URI) continue;
    const ASN1_IA5STRING* uri = general->d.uniformResourceIdentifier;
    uris.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<std::size_t>(ASN1_STRING_length(uri)));
  }
  return uris;
}

std::vector<std::string> FreshestCrlUris(const X509* cert) {
  auto* points =
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_freshest_crl, nullptr, nullptr));
  ERR_clear_error();
  if (points == nullptr) return {};
  std::vector<std::string> uris = PointUris(points);
  CRL_DIST_POINTS_free(points);
  return uris;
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

bool CrlIssuerMatches(const CrlFacts& facts, const X509* cert, const DistributionPoint& point) {
  const X509_NAME* issuer = facts.issuer.get();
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
