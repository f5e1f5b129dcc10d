// Certificate, CRL and extension facts as text and JSON.

#include "ostrel/fact_output.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "openssl/openssl_support.h"
#include "openssl/shown_text.h"
#include "ostrel/i18n.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

// The words of the text output, in one place.
constexpr const char* kCritical = N_(", critical");
constexpr const char* kNone = N_("none");
constexpr const char* kFullName = N_("Full name: ");
constexpr const char* kRelativeName = N_("Relative name: ");
constexpr const char* kReasons = N_("Reasons: ");
constexpr const char* kCrlIssuer = N_("CRL issuer: ");
constexpr const char* kKeyId = N_("Key ID: ");
constexpr const char* kAuthorityIssuer = N_("Authority certificate issuer: ");
constexpr const char* kAuthoritySerial = N_("Authority certificate serial: ");
constexpr const char* kCa = N_("CA: ");
constexpr const char* kPathLen = N_("Path length: ");
constexpr const char* kPolicy = N_("Policy: ");
constexpr const char* kCps = N_("CPS: ");
constexpr const char* kUserNotice = N_("User notice:");
constexpr const char* kOrganization = N_("Organization: ");
constexpr const char* kNumbers = N_("Numbers: ");
constexpr const char* kExplicitText = N_("Explicit text: ");
constexpr const char* kQualifier = N_("Qualifier ");
constexpr const char* kRequireExplicit = N_("Require explicit policy: ");
constexpr const char* kInhibitMapping = N_("Inhibit policy mapping: ");
constexpr const char* kPermitted = N_("Permitted: ");
constexpr const char* kExcluded = N_("Excluded: ");
constexpr const char* kSctCount = N_("Signed certificate timestamps: ");
constexpr const char* kLogId = N_("Log ID: ");
constexpr const char* kTimestamp = N_("Timestamp: ");
constexpr const char* kOnlyUser = N_("Only user certificates");
constexpr const char* kOnlyCa = N_("Only CA certificates");
constexpr const char* kOnlyAttribute = N_("Only attribute certificates");
constexpr const char* kIndirect = N_("Indirect CRL");
constexpr const char* kOnlySomeReasons = N_("Only some reasons: ");
constexpr const char* kDoesNotDecode = N_("does not decode: ");
constexpr const char* kInvalidTime = N_("invalid time");
constexpr const char* kInvalidityDate = N_("invalidity date ");
constexpr const char* kHoldInstruction = N_("hold instruction ");
constexpr const char* kCertificateIssuer = N_("certificate issuer ");
constexpr const char* kYes = N_("yes");
constexpr const char* kNo = N_("no");

std::string Joined(const std::vector<std::string>& words, const std::string& sep) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : sep) + word;
  return text;
}

std::string NamesText(const std::vector<GeneralNameFact>& names) {
  std::vector<std::string> texts;
  texts.reserve(names.size());
  for (const GeneralNameFact& name : names) texts.push_back(GeneralNameText(name));
  return Joined(texts, ", ");
}

// "AB:CD:..." of the hex text (two digits a byte).
std::string ColonHex(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) text += ':';
    text += hex.substr(i, 2);
  }
  return text;
}

Json NamesJson(const std::vector<GeneralNameFact>& names) {
  Json list = Json::array();
  for (const GeneralNameFact& name : names) list.push_back(GeneralNameJson(name));
  return list;
}

Json StringsJson(const std::vector<std::string>& words) {
  Json list = Json::array();
  for (const std::string& word : words) list.push_back(word);
  return list;
}

Json OptionalNumber(long long value) { return value < 0 ? Json(nullptr) : Json(value); }

// The name parts of a distribution point.
void PointNameJson(const DistributionPointFact& point, Json& value) {
  value["full_name"] = NamesJson(point.full_name);
  value["relative_name"] = point.has_relative_name ? Json(point.relative_name) : Json(nullptr);
}

Json PointJson(const DistributionPointFact& point) {
  Json value;
  PointNameJson(point, value);
  value["reasons"] = point.reasons.empty() ? Json(nullptr) : StringsJson(point.reasons);
  value["crl_issuer"] = NamesJson(point.crl_issuer);
  return value;
}

Json QualifierJson(const PolicyQualifierFact& qualifier) {
  Json value = OidJson(qualifier.id);
  if (!qualifier.cps_uri.empty()) value["cps_uri"] = qualifier.cps_uri;
  if (qualifier.has_notice_ref || qualifier.has_explicit_text) {
    Json notice;
    notice["organization"] =
        qualifier.has_notice_ref ? Json(qualifier.organization) : Json(nullptr);
    notice["numbers"] = StringsJson(qualifier.notice_numbers);
    notice["explicit_text"] =
        qualifier.has_explicit_text ? Json(qualifier.explicit_text) : Json(nullptr);
    value["user_notice"] = std::move(notice);
  }
  if (!qualifier.der.empty()) value["der"] = qualifier.der;
  return value;
}

Json SubtreesJson(const std::vector<SubtreeFact>& subtrees) {
  Json list = Json::array();
  for (const SubtreeFact& subtree : subtrees) {
    Json value;
    value["base"] = GeneralNameJson(subtree.base);
    value["minimum"] = subtree.minimum;
    value["maximum"] = OptionalNumber(subtree.maximum);
    list.push_back(std::move(value));
  }
  return list;
}

// One line of the text, what it echoes of the certificate or CRL with its control
// characters escaped (a name or notice holding a line break or an escape sequence cannot
// make lines of its own or reach the terminal).
void Line(std::string& text, const std::string& indent, const std::string& line) {
  text += indent + EscapeControls(line) + '\n';
}

void PointText(const DistributionPointFact& point, const std::string& indent, std::string& text) {
  if (!point.full_name.empty()) Line(text, indent, _(kFullName) + NamesText(point.full_name));
  if (point.has_relative_name) Line(text, indent, _(kRelativeName) + point.relative_name);
  if (!point.reasons.empty()) Line(text, indent, _(kReasons) + Joined(point.reasons, ", "));
  if (!point.crl_issuer.empty()) Line(text, indent, _(kCrlIssuer) + NamesText(point.crl_issuer));
}

std::string SubtreeText(const SubtreeFact& subtree) {
  std::string text = GeneralNameText(subtree.base);
  if (subtree.minimum != 0 || subtree.maximum >= 0) {
    text += " (minimum " + std::to_string(subtree.minimum) +
            (subtree.maximum >= 0 ? ", maximum " + std::to_string(subtree.maximum) : "") + ")";
  }
  return text;
}

// The value lines of an extension, each indented.
void ValueText(const ExtensionFact& e, const std::string& indent, std::string& text) {
  switch (e.kind) {
    case ExtensionKind::kNames:
      for (const GeneralNameFact& name : e.names) Line(text, indent, GeneralNameText(name));
      break;
    case ExtensionKind::kKeyUsage:
      Line(text, indent, e.flags.empty() ? _(kNone) : Joined(e.flags, ", "));
      break;
    case ExtensionKind::kExtendedKeyUsage:
    case ExtensionKind::kOid:
      for (const OidFact& oid : e.oids) Line(text, indent, OidText(oid));
      break;
    case ExtensionKind::kBasicConstraints:
      Line(text, indent, _(kCa) + std::string(e.ca ? _(kYes) : _(kNo)));
      if (e.path_len >= 0) Line(text, indent, _(kPathLen) + std::to_string(e.path_len));
      break;
    case ExtensionKind::kSubjectKeyId:
      Line(text, indent, ColonHex(e.key_id));
      break;
    case ExtensionKind::kAuthorityKeyId:
      if (e.has_key_id) Line(text, indent, _(kKeyId) + ColonHex(e.key_id));
      if (!e.names.empty()) Line(text, indent, _(kAuthorityIssuer) + NamesText(e.names));
      if (e.has_serial) Line(text, indent, _(kAuthoritySerial) + e.serial);
      break;
    case ExtensionKind::kDistributionPoints:
      for (const DistributionPointFact& point : e.points) PointText(point, indent, text);
      break;
    case ExtensionKind::kInfoAccess:
      for (const AccessDescriptionFact& access : e.access) {
        Line(text, indent, OidText(access.method) + ": " + GeneralNameText(access.location));
      }
      break;
    case ExtensionKind::kPolicies:
      for (const PolicyFact& policy : e.policies) {
        Line(text, indent, _(kPolicy) + OidText(policy.policy));
        for (const PolicyQualifierFact& q : policy.qualifiers) {
          const std::string inner = indent + "  ";
          if (!q.cps_uri.empty()) {
            Line(text, inner, _(kCps) + q.cps_uri);
          } else if (q.has_notice_ref || q.has_explicit_text) {
            Line(text, inner, _(kUserNotice));
            if (q.has_notice_ref) {
              Line(text, inner + "  ", _(kOrganization) + q.organization);
              Line(text, inner + "  ", _(kNumbers) + Joined(q.notice_numbers, ", "));
            }
            if (q.has_explicit_text) Line(text, inner + "  ", _(kExplicitText) + q.explicit_text);
          } else {
            Line(text, inner, _(kQualifier) + OidText(q.id) + ": " + q.der);
          }
        }
      }
      break;
    case ExtensionKind::kPolicyMappings:
      for (const PolicyMappingFact& m : e.mappings) {
        Line(text, indent, OidText(m.issuer_domain) + " -> " + OidText(m.subject_domain));
      }
      break;
    case ExtensionKind::kPolicyConstraints:
      if (e.require_explicit >= 0) {
        Line(text, indent, _(kRequireExplicit) + std::to_string(e.require_explicit));
      }
      if (e.inhibit_mapping >= 0) {
        Line(text, indent, _(kInhibitMapping) + std::to_string(e.inhibit_mapping));
      }
      break;
    case ExtensionKind::kInteger:
      Line(text, indent, e.integer.decimal + " (0x" + e.integer.hex + ")");
      break;
    case ExtensionKind::kNameConstraints:
      for (const SubtreeFact& s : e.permitted) Line(text, indent, _(kPermitted) + SubtreeText(s));
      for (const SubtreeFact& s : e.excluded) Line(text, indent, _(kExcluded) + SubtreeText(s));
      break;
    case ExtensionKind::kScts:
      Line(text, indent, _(kSctCount) + std::to_string(e.scts.size()));
      for (const SctFact& sct : e.scts) {
        Line(text, indent + "  ", _(kLogId) + ColonHex(sct.log_id));
        Line(text, indent + "    ", _(kTimestamp) + TimeText(sct.timestamp_ms / 1000));
      }
      break;
    case ExtensionKind::kIssuingDistributionPoint:
      if (e.idp.has_point) PointText(e.idp.point, indent, text);
      if (e.idp.only_user) Line(text, indent, _(kOnlyUser));
      if (e.idp.only_ca) Line(text, indent, _(kOnlyCa));
      if (e.idp.only_attribute) Line(text, indent, _(kOnlyAttribute));
      if (e.idp.indirect) Line(text, indent, _(kIndirect));
      if (!e.idp.only_some_reasons.empty()) {
        Line(text, indent, _(kOnlySomeReasons) + Joined(e.idp.only_some_reasons, ", "));
      }
      break;
    case ExtensionKind::kReason:
      Line(text, indent, ReasonName(e.reason_code));
      break;
    case ExtensionKind::kTime:
      Line(text, indent, e.has_time ? TimeText(e.time_seconds) : _(kInvalidTime));
      break;
    case ExtensionKind::kOther:
      if (!e.printed.empty()) {
        std::size_t at = 0;
        while (at < e.printed.size()) {
          const std::size_t end = e.printed.find('\n', at);
          const std::string line = e.printed.substr(at, end - at);
          const std::size_t start = line.find_first_not_of(' ');
          if (start != std::string::npos) Line(text, indent, line.substr(start));
          at = end == std::string::npos ? e.printed.size() : end + 1;
        }
      } else {
        Line(text, indent, ColonHex(e.der));
      }
      break;
    case ExtensionKind::kUndecodable:
      Line(text, indent, _(kDoesNotDecode) + ColonHex(e.der));
      break;
  }
}

}  // namespace

std::string TimeText(const ASN1_TIME* time) {
  long long seconds = 0;
  if (!UtcSeconds(time, seconds)) return _(kInvalidTime);
  return TimeText(seconds);
}

std::string IsoMilliseconds(long long milliseconds) {
  std::string text = Rfc3339Time(milliseconds / 1000);
  if (text.empty()) return text;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03lld", milliseconds % 1000);
  text.insert(text.size() - 1, fraction);
  return text;
}

Json OidJson(const OidFact& oid) {
  Json value;
  value["oid"] = oid.oid;
  value["name"] = oid.name.empty() ? Json(nullptr) : Json(oid.name);
  return value;
}

Json GeneralNameJson(const GeneralNameFact& name) {
  Json value;
  value["type"] = name.type;
  value["value"] = name.value;
  if (name.type == "otherName") value["type_id"] = name.other_oid;
  return value;
}

Json ExtensionJson(const ExtensionFact& e) {
  Json value = OidJson(e.id);
  value["critical"] = e.critical;
  value["der"] = e.der;
  switch (e.kind) {
    case ExtensionKind::kNames:
      value["names"] = NamesJson(e.names);
      break;
    case ExtensionKind::kKeyUsage:
      value["key_usage"] = StringsJson(e.flags);
      break;
    case ExtensionKind::kExtendedKeyUsage: {
      Json list = Json::array();
      for (const OidFact& oid : e.oids) list.push_back(OidJson(oid));
      value["purposes"] = std::move(list);
      break;
    }
    case ExtensionKind::kBasicConstraints:
      value["ca"] = e.ca;
      value["path_len"] = OptionalNumber(e.path_len);
      break;
    case ExtensionKind::kSubjectKeyId:
      value["key_id"] = e.key_id;
      break;
    case ExtensionKind::kAuthorityKeyId:
      value["key_id"] = e.has_key_id ? Json(e.key_id) : Json(nullptr);
      value["authority_cert_issuer"] = NamesJson(e.names);
      value["authority_cert_serial"] = e.has_serial ? Json(e.serial) : Json(nullptr);
      break;
    case ExtensionKind::kDistributionPoints: {
      Json list = Json::array();
      for (const DistributionPointFact& point : e.points) list.push_back(PointJson(point));
      value["distribution_points"] = std::move(list);
      break;
    }
    case ExtensionKind::kInfoAccess: {
      Json list = Json::array();
      for (const AccessDescriptionFact& access : e.access) {
        Json item;
        item["method"] = OidJson(access.method);
        item["location"] = GeneralNameJson(access.location);
        list.push_back(std::move(item));
      }
      value["access"] = std::move(list);
      break;
    }
    case ExtensionKind::kPolicies: {
      Json list = Json::array();
      for (const PolicyFact& policy : e.policies) {
        Json item = OidJson(policy.policy);
        Json qualifiers = Json::array();
        for (const PolicyQualifierFact& q : policy.qualifiers)
          qualifiers.push_back(QualifierJson(q));
        item["qualifiers"] = std::move(qualifiers);
        list.push_back(std::move(item));
      }
      value["policies"] = std::move(list);
      break;
    }
    case ExtensionKind::kPolicyMappings: {
      Json list = Json::array();
      for (const PolicyMappingFact& m : e.mappings) {
        Json item;
        item["issuer_domain"] = OidJson(m.issuer_domain);
        item["subject_domain"] = OidJson(m.subject_domain);
        list.push_back(std::move(item));
      }
      value["mappings"] = std::move(list);
      break;
    }
    case ExtensionKind::kPolicyConstraints:
      value["require_explicit_policy"] = OptionalNumber(e.require_explicit);
      value["inhibit_policy_mapping"] = OptionalNumber(e.inhibit_mapping);
      break;
    case ExtensionKind::kInteger:
      value["hex"] = e.integer.hex;
      value["decimal"] = e.integer.decimal;
      break;
    case ExtensionKind::kNameConstraints:
      value["permitted"] = SubtreesJson(e.permitted);
      value["excluded"] = SubtreesJson(e.excluded);
      break;
    case ExtensionKind::kScts: {
      Json list = Json::array();
      for (const SctFact& sct : e.scts) {
        Json item;
        item["version"] = sct.version + 1;
        item["log_id"] = sct.log_id;
        item["timestamp"] = IsoMilliseconds(sct.timestamp_ms);
        item["signature_algorithm"] =
            sct.signature_algorithm.empty() ? Json(nullptr) : Json(sct.signature_algorithm);
        list.push_back(std::move(item));
      }
      value["count"] = e.scts.size();
      value["scts"] = std::move(list);
      break;
    }
    case ExtensionKind::kIssuingDistributionPoint: {
      Json point = nullptr;
      if (e.idp.has_point) {
        point = Json::object();
        PointNameJson(e.idp.point, point);
      }
      value["distribution_point"] = std::move(point);
      value["only_user_certs"] = e.idp.only_user;
      value["only_ca_certs"] = e.idp.only_ca;
      value["only_attribute_certs"] = e.idp.only_attribute;
      value["indirect_crl"] = e.idp.indirect;
      value["only_some_reasons"] =
          e.idp.only_some_reasons.empty() ? Json(nullptr) : StringsJson(e.idp.only_some_reasons);
      break;
    }
    case ExtensionKind::kReason:
      value["reason"] = ReasonName(e.reason_code);
      value["reason_code"] = e.reason_code;
      break;
    case ExtensionKind::kTime:
      value["time"] = e.has_time ? Json(Rfc3339Time(e.time_seconds)) : Json(nullptr);
      break;
    case ExtensionKind::kOid:
      value["instruction"] = e.oids.empty() ? Json(nullptr) : OidJson(e.oids.front());
      break;
    case ExtensionKind::kOther:
      value["printed"] = e.printed.empty() ? Json(nullptr) : Json(e.printed);
      break;
    case ExtensionKind::kUndecodable:
      value["decodes"] = false;
      break;
  }
  return value;
}

Json ExtensionsJson(const std::vector<ExtensionFact>& extensions) {
  Json list = Json::array();
  for (const ExtensionFact& e : extensions) list.push_back(ExtensionJson(e));
  return list;
}

void AppendExtensionText(const ExtensionFact& extension, const std::string& indent,
                         std::string& text) {
  Line(text, indent,
       (extension.id.name.empty() ? extension.id.oid
                                  : extension.id.name + " (" + extension.id.oid + ")") +
           (extension.critical ? _(kCritical) : "") + ":");
  ValueText(extension, indent + "  ", text);
}

std::string ExtensionLine(const ExtensionFact& e) {
  switch (e.kind) {
    case ExtensionKind::kReason:
      return ReasonName(e.reason_code);
    case ExtensionKind::kTime:
      return _(kInvalidityDate) + (e.has_time ? TimeText(e.time_seconds) : _(kInvalidTime));
    case ExtensionKind::kOid:
      return _(kHoldInstruction) + (e.oids.empty() ? "" : OidText(e.oids.front()));
    case ExtensionKind::kNames:
      return _(kCertificateIssuer) + EscapeControls(NamesText(e.names));
    default:
      break;
  }
  std::string text;
  AppendExtensionText(e, "", text);
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string OidText(const OidFact& oid) {
  return oid.name.empty() ? oid.oid : oid.name + " (" + oid.oid + ")";
}

std::string GeneralNameText(const GeneralNameFact& name) {
  if (name.type == "otherName") return name.type + ":" + name.other_oid + ":" + name.value;
  return name.type + ":" + name.value;
}

const ExtensionFact* FindExtension(const std::vector<ExtensionFact>& extensions,
                                   const std::string& oid) {
  for (const ExtensionFact& e : extensions) {
    if (e.id.oid == oid) return &e;
  }
  return nullptr;
}

}  // namespace ostrel
