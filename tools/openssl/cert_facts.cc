// Facts of certificates and CRLs from libcrypto's typed structures.

#include "openssl/cert_facts.h"

#include <openssl/bn.h>
#include <openssl/ct.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/der_layout.h"
#include "openssl/openssl_support.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;

constexpr char kHex[] = "0123456789ABCDEF";

// The names of ReasonFlags bits (RFC 5280 4.2.1.13); bit 0 is unused, and named when set.
const char* const kReasonFlags[] = {
    "unused",      "keyCompromise",        "cACompromise",    "affiliationChanged",
    "superseded",  "cessationOfOperation", "certificateHold", "privilegeWithdrawn",
    "aACompromise"};

// The names of KeyUsage bits (RFC 5280 4.2.1.3).
const char* const kKeyUsageBits[] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                     "dataEncipherment", "keyAgreement",   "keyCertSign",
                                     "cRLSign",          "encipherOnly",   "decipherOnly"};

std::string HexOfString(const ASN1_STRING* value) {
  if (value == nullptr) return "";
  return HexOf(ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value)));
}

OidFact OidOf(const ASN1_OBJECT* object) {
  OidFact fact;
  if (object == nullptr) return fact;
  char text[256];
  const int length = OBJ_obj2txt(text, sizeof text, object, 1);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof text) {
    fact.oid = text;
  } else if (length > 0) {
    std::string big(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(&big[0], length + 1, object, 1);
    big.resize(static_cast<std::size_t>(length));
    fact.oid = big;
  }
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) fact.name = OBJ_nid2sn(nid);
  return fact;
}

// An OID with libcrypto's long name, for algorithms ("sha256WithRSAEncryption").
OidFact AlgorithmOidOf(const ASN1_OBJECT* object) {
  OidFact fact = OidOf(object);
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) fact.name = OBJ_nid2ln(nid);
  return fact;
}

// The string's characters as UTF-8, whatever its type; "" when they do not convert.
std::string Utf8Of(const ASN1_STRING* value) {
  if (value == nullptr) return "";
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) {
    ERR_clear_error();
    return "";
  }
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// The IA5String's bytes as encoded (names and URIs are ASCII by rule; nothing is
// reinterpreted).
std::string BytesOf(const ASN1_STRING* value) {
  if (value == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
}

std::string DecimalOf(const ASN1_INTEGER* value) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(value, nullptr), BN_free);
  if (!number) {
    ERR_clear_error();
    return "";
  }
  char* text = BN_bn2dec(number.get());
  if (text == nullptr) throw std::bad_alloc();
  std::string decimal = text;
  OPENSSL_free(text);
  return decimal;
}

IntegerFact IntegerOf(const ASN1_INTEGER* value) {
  IntegerFact fact;
  if (value == nullptr) return fact;
  fact.hex = SerialText(value);
  fact.decimal = DecimalOf(value);
  return fact;
}

// A small INTEGER (path lengths, skip certs); -1 for none, LLONG_MAX beyond 64 bits.
long long SmallIntegerOf(const ASN1_INTEGER* value) {
  if (value == nullptr) return -1;
  std::int64_t out = 0;
  if (ASN1_INTEGER_get_int64(&out, value) != 1) {
    ERR_clear_error();
    return LLONG_MAX;
  }
  return static_cast<long long>(out);
}

std::string IpText(const ASN1_OCTET_STRING* address) {
  const unsigned char* p = ASN1_STRING_get0_data(address);
  const int length = ASN1_STRING_length(address);
  char text[64];
  std::string out;
  // A name constraint holds an address and its mask.
  auto v4 = [&](const unsigned char* at) {
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", at[0], at[1], at[2], at[3]);
    return std::string(text);
  };
  auto v6 = [&](const unsigned char* at) {
    std::string groups;
    for (int i = 0; i < 16; i += 2) {
      std::snprintf(text, sizeof text, "%X", (at[i] << 8) | at[i + 1]);
      groups += (i == 0 ? "" : ":") + std::string(text);
    }
    return groups;
  };
  switch (length) {
    case 4:
      return v4(p);
    case 8:
      return v4(p) + "/" + v4(p + 4);
    case 16:
      return v6(p);
    case 32:
      return v6(p) + "/" + v6(p + 16);
    default:
      break;
  }
  return HexOf(p, static_cast<std::size_t>(length), ":");
}

template <typename T>
std::string DerHexOf(const T* value, int (*to_der)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int length = to_der(value, &der);
  if (length < 0) {
    ERR_clear_error();
    return "";
  }
  std::string hex = HexOf(der, static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return hex;
}

GeneralNameFact GeneralNameOf(const GENERAL_NAME* name) {
  GeneralNameFact fact;
  switch (name->type) {
    case GEN_OTHERNAME:
      fact.type = "otherName";
      fact.other_oid = OidOf(name->d.otherName->type_id).oid;
      fact.value = DerHexOf<ASN1_TYPE>(name->d.otherName->value, i2d_ASN1_TYPE);
      break;
    case GEN_EMAIL:
      fact.type = "rfc822Name";
      fact.value = BytesOf(name->d.rfc822Name);
      break;
    case GEN_DNS:
      fact.type = "dNSName";
      fact.value = BytesOf(name->d.dNSName);
      break;
    case GEN_X400:
      fact.type = "x400Address";
      fact.value = HexOfString(name->d.x400Address);
      break;
    case GEN_DIRNAME:
      fact.type = "directoryName";
      fact.value = NameText(name->d.directoryName);
      break;
    case GEN_EDIPARTY:
      fact.type = "ediPartyName";
      fact.value = DerHexOf<EDIPARTYNAME>(name->d.ediPartyName, i2d_EDIPARTYNAME);
      break;
    case GEN_URI:
      fact.type = "uniformResourceIdentifier";
      fact.value = BytesOf(name->d.uniformResourceIdentifier);
      break;
    case GEN_IPADD:
      fact.type = "iPAddress";
      fact.value = IpText(name->d.iPAddress);
      break;
    case GEN_RID:
      fact.type = "registeredID";
      fact.value = OidOf(name->d.registeredID).oid;
      break;
    default:
      fact.type = "unknown";
      break;
  }
  return fact;
}

std::vector<GeneralNameFact> NamesOf(const GENERAL_NAMES* names) {
  std::vector<GeneralNameFact> facts;
  const int count = sk_GENERAL_NAME_num(names);  // -1 for no list
  facts.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) facts.push_back(GeneralNameOf(sk_GENERAL_NAME_value(names, i)));
  return facts;
}

std::vector<std::string> ReasonFlagsOf(const ASN1_BIT_STRING* bits) {
  std::vector<std::string> names;
  if (bits == nullptr) return names;
  for (int i = 0; i < 9; ++i) {
    if (ASN1_BIT_STRING_get_bit(bits, i) == 1) names.emplace_back(kReasonFlags[i]);
  }
  return names;
}

// The name parts of a DistributionPointName into point.
void PointNameOf(const DIST_POINT_NAME* name, DistributionPointFact& point) {
  if (name == nullptr) return;
  if (name->type == 0) {
    point.full_name = NamesOf(name->name.fullname);
    return;
  }
  point.has_relative_name = true;
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> rdn(X509_NAME_new(), X509_NAME_free);
  if (!rdn) throw std::bad_alloc();
  const STACK_OF(X509_NAME_ENTRY)* entries = name->name.relativename;
  for (int i = 0; i < sk_X509_NAME_ENTRY_num(entries); ++i) {
    // All in one RDN: a new set for the first, added to it for the others.
    if (X509_NAME_add_entry(rdn.get(), sk_X509_NAME_ENTRY_value(entries, i), -1, i == 0 ? 0 : -1) !=
        1) {
      throw std::bad_alloc();
    }
  }
  point.relative_name = NameText(rdn.get());
}

std::vector<DistributionPointFact> PointsOf(const CRL_DIST_POINTS* points) {
  std::vector<DistributionPointFact> facts;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    DistributionPointFact fact;
    PointNameOf(point->distpoint, fact);
    fact.reasons = ReasonFlagsOf(point->reasons);
    fact.crl_issuer = NamesOf(point->CRLissuer);
    facts.push_back(std::move(fact));
  }
  return facts;
}

std::vector<PolicyQualifierFact> QualifiersOf(const STACK_OF(POLICYQUALINFO) * qualifiers) {
  std::vector<PolicyQualifierFact> facts;
  for (int i = 0; i < sk_POLICYQUALINFO_num(qualifiers); ++i) {
    const POLICYQUALINFO* qualifier = sk_POLICYQUALINFO_value(qualifiers, i);
    PolicyQualifierFact fact;
    fact.id = OidOf(qualifier->pqualid);
    switch (OBJ_obj2nid(qualifier->pqualid)) {
      case NID_id_qt_cps:
        fact.cps_uri = BytesOf(qualifier->d.cpsuri);
        break;
      case NID_id_qt_unotice: {
        const USERNOTICE* notice = qualifier->d.usernotice;
        if (notice->noticeref != nullptr) {
          fact.has_notice_ref = true;
          fact.organization = Utf8Of(notice->noticeref->organization);
          const STACK_OF(ASN1_INTEGER)* numbers = notice->noticeref->noticenos;
          for (int n = 0; n < sk_ASN1_INTEGER_num(numbers); ++n) {
            fact.notice_numbers.push_back(DecimalOf(sk_ASN1_INTEGER_value(numbers, n)));
          }
        }
        if (notice->exptext != nullptr) {
          fact.has_explicit_text = true;
          fact.explicit_text = Utf8Of(notice->exptext);
        }
        break;
      }
      default:
        fact.der = DerHexOf<ASN1_TYPE>(qualifier->d.other, i2d_ASN1_TYPE);
        break;
    }
    facts.push_back(std::move(fact));
  }
  return facts;
}

std::vector<SubtreeFact> SubtreesOf(const STACK_OF(GENERAL_SUBTREE) * subtrees) {
  std::vector<SubtreeFact> facts;
  for (int i = 0; i < sk_GENERAL_SUBTREE_num(subtrees); ++i) {
    const GENERAL_SUBTREE* subtree = sk_GENERAL_SUBTREE_value(subtrees, i);
    SubtreeFact fact;
    fact.base = GeneralNameOf(subtree->base);
    if (subtree->minimum != nullptr) fact.minimum = SmallIntegerOf(subtree->minimum);
    fact.maximum = SmallIntegerOf(subtree->maximum);
    facts.push_back(std::move(fact));
  }
  return facts;
}

std::vector<SctFact> SctsOf(const STACK_OF(SCT) * scts) {
  std::vector<SctFact> facts;
  for (int i = 0; i < sk_SCT_num(scts); ++i) {
    const SCT* sct = sk_SCT_value(scts, i);
    SctFact fact;
    fact.version = static_cast<int>(SCT_get_version(sct));
    unsigned char* log_id = nullptr;
    const std::size_t length = SCT_get0_log_id(sct, &log_id);
    fact.log_id = HexOf(log_id, length);
    fact.timestamp_ms = static_cast<long long>(SCT_get_timestamp(sct));
    const int nid = SCT_get_signature_nid(sct);
    if (nid != NID_undef) fact.signature_algorithm = OBJ_nid2ln(nid);
    facts.push_back(std::move(fact));
  }
  return facts;
}

// The value X509V3_EXT_d2i decoded, freed as X509V3_EXT_print frees it.
class DecodedValue {
 public:
  explicit DecodedValue(X509_EXTENSION* extension)
      : method_(X509V3_EXT_get(extension)),
        value_(method_ == nullptr ? nullptr : X509V3_EXT_d2i(extension)) {
    ERR_clear_error();
  }
  ~DecodedValue() {
    if (value_ == nullptr) return;
    if (method_->it != nullptr) {
      ASN1_item_free(static_cast<ASN1_VALUE*>(value_), ASN1_ITEM_ptr(method_->it));
    } else if (method_->ext_free != nullptr) {
      method_->ext_free(value_);
    }
  }
  DecodedValue(const DecodedValue&) = delete;
  DecodedValue& operator=(const DecodedValue&) = delete;

  bool Known() const { return method_ != nullptr; }
  template <typename T>
  const T* As() const {
    return static_cast<const T*>(value_);
  }
  bool Decoded() const { return value_ != nullptr; }

 private:
  const X509V3_EXT_METHOD* method_;
  void* value_;
};

// libcrypto's printing of an extension it knows but this file has no type for.
std::string PrintedOf(X509_EXTENSION* extension) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio) throw std::bad_alloc();
  if (X509V3_EXT_print(bio.get(), extension, 0, 0) != 1) {
    ERR_clear_error();
    return "";
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Fills fact's typed members from the decoded value; false when its type is not one of
// those this file decodes.
bool FillTyped(int nid, const DecodedValue& decoded, ExtensionFact& fact) {
  switch (nid) {
    case NID_subject_alt_name:
    case NID_issuer_alt_name:
    case NID_certificate_issuer:
      fact.kind = ExtensionKind::kNames;
      fact.names = NamesOf(decoded.As<GENERAL_NAMES>());
      return true;
    case NID_key_usage: {
      fact.kind = ExtensionKind::kKeyUsage;
      const auto* bits = decoded.As<ASN1_BIT_STRING>();
      for (int i = 0; i < 9; ++i) {
        if (ASN1_BIT_STRING_get_bit(bits, i) == 1) fact.flags.emplace_back(kKeyUsageBits[i]);
      }
      return true;
    }
    case NID_ext_key_usage: {
      fact.kind = ExtensionKind::kExtendedKeyUsage;
      const auto* usages = decoded.As<EXTENDED_KEY_USAGE>();
      for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
        fact.oids.push_back(OidOf(sk_ASN1_OBJECT_value(usages, i)));
      }
      return true;
    }
    case NID_basic_constraints: {
      fact.kind = ExtensionKind::kBasicConstraints;
      const auto* constraints = decoded.As<BASIC_CONSTRAINTS>();
      fact.ca = constraints->ca != 0;
      fact.path_len = SmallIntegerOf(constraints->pathlen);
      return true;
    }
    case NID_subject_key_identifier:
      fact.kind = ExtensionKind::kSubjectKeyId;
      fact.has_key_id = true;
      fact.key_id = HexOfString(decoded.As<ASN1_OCTET_STRING>());
      return true;
    case NID_authority_key_identifier: {
      fact.kind = ExtensionKind::kAuthorityKeyId;
      const auto* id = decoded.As<AUTHORITY_KEYID>();
      fact.has_key_id = id->keyid != nullptr;
      fact.key_id = HexOfString(id->keyid);
      fact.names = NamesOf(id->issuer);
      fact.has_serial = id->serial != nullptr;
      if (fact.has_serial) fact.serial = SerialText(id->serial);
      return true;
    }
    case NID_crl_distribution_points:
    case NID_freshest_crl:
      fact.kind = ExtensionKind::kDistributionPoints;
      fact.points = PointsOf(decoded.As<CRL_DIST_POINTS>());
      return true;
    case NID_info_access:
    case NID_sinfo_access: {
      fact.kind = ExtensionKind::kInfoAccess;
      const auto* access = decoded.As<AUTHORITY_INFO_ACCESS>();
      for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access); ++i) {
        const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access, i);
        fact.access.push_back({OidOf(description->method), GeneralNameOf(description->location)});
      }
      return true;
    }
    case NID_certificate_policies: {
      fact.kind = ExtensionKind::kPolicies;
      const auto* policies = decoded.As<CERTIFICATEPOLICIES>();
      for (int i = 0; i < sk_POLICYINFO_num(policies); ++i) {
        const POLICYINFO* policy = sk_POLICYINFO_value(policies, i);
        fact.policies.push_back({OidOf(policy->policyid), QualifiersOf(policy->qualifiers)});
      }
      return true;
    }
    case NID_policy_mappings: {
      fact.kind = ExtensionKind::kPolicyMappings;
      const auto* mappings = decoded.As<POLICY_MAPPINGS>();
      for (int i = 0; i < sk_POLICY_MAPPING_num(mappings); ++i) {
        const POLICY_MAPPING* mapping = sk_POLICY_MAPPING_value(mappings, i);
        fact.mappings.push_back(
            {OidOf(mapping->issuerDomainPolicy), OidOf(mapping->subjectDomainPolicy)});
      }
      return true;
    }
    case NID_policy_constraints: {
      fact.kind = ExtensionKind::kPolicyConstraints;
      const auto* constraints = decoded.As<POLICY_CONSTRAINTS>();
      fact.require_explicit = SmallIntegerOf(constraints->requireExplicitPolicy);
      fact.inhibit_mapping = SmallIntegerOf(constraints->inhibitPolicyMapping);
      return true;
    }
    case NID_inhibit_any_policy:
    case NID_crl_number:
    case NID_delta_crl:
      fact.kind = ExtensionKind::kInteger;
      fact.integer = IntegerOf(decoded.As<ASN1_INTEGER>());
      return true;
    case NID_name_constraints: {
      fact.kind = ExtensionKind::kNameConstraints;
      const auto* constraints = decoded.As<NAME_CONSTRAINTS>();
      fact.permitted = SubtreesOf(constraints->permittedSubtrees);
      fact.excluded = SubtreesOf(constraints->excludedSubtrees);
      return true;
    }
    case NID_ct_precert_scts:
    case NID_ct_cert_scts:
      fact.kind = ExtensionKind::kScts;
      fact.scts = SctsOf(decoded.As<STACK_OF(SCT)>());
      return true;
    case NID_issuing_distribution_point: {
      fact.kind = ExtensionKind::kIssuingDistributionPoint;
      const auto* idp = decoded.As<ISSUING_DIST_POINT>();
      fact.idp.has_point = idp->distpoint != nullptr;
      PointNameOf(idp->distpoint, fact.idp.point);
      fact.idp.only_user = idp->onlyuser > 0;
      fact.idp.only_ca = idp->onlyCA > 0;
      fact.idp.only_attribute = idp->onlyattr > 0;
      fact.idp.indirect = idp->indirectCRL > 0;
      fact.idp.only_some_reasons = ReasonFlagsOf(idp->onlysomereasons);
      return true;
    }
    case NID_crl_reason: {
      fact.kind = ExtensionKind::kReason;
      std::int64_t code = -1;
      // An ENUMERATED: ASN1_INTEGER_get_int64 would refuse its type.
      if (ASN1_ENUMERATED_get_int64(&code, decoded.As<ASN1_ENUMERATED>()) != 1 || code < INT_MIN ||
          code > INT_MAX) {
        ERR_clear_error();
        fact.kind = ExtensionKind::kUndecodable;
        return true;
      }
      fact.reason_code = static_cast<int>(code);
      return true;
    }
    case NID_invalidity_date:
      fact.kind = ExtensionKind::kTime;
      fact.has_time = UtcSeconds(decoded.As<ASN1_GENERALIZEDTIME>(), fact.time_seconds);
      return true;
    case NID_hold_instruction_code:
      fact.kind = ExtensionKind::kOid;
      fact.oids.push_back(OidOf(decoded.As<ASN1_OBJECT>()));
      return true;
    default:
      break;
  }
  return false;
}

ExtensionFact ExtensionFactOf(X509_EXTENSION* extension) {
  ExtensionFact fact;
  fact.id = OidOf(X509_EXTENSION_get_object(extension));
  fact.critical = X509_EXTENSION_get_critical(extension) != 0;
  fact.der = HexOfString(X509_EXTENSION_get_data(extension));
  const DecodedValue decoded(extension);
  if (!decoded.Known()) return fact;
  if (!decoded.Decoded()) {
    fact.kind = ExtensionKind::kUndecodable;
    return fact;
  }
  if (!FillTyped(OBJ_obj2nid(X509_EXTENSION_get_object(extension)), decoded, fact)) {
    fact.printed = PrintedOf(extension);
  }
  return fact;
}

std::string DigestOf(const X509* cert, const EVP_MD* digest) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, digest, md, &length) != 1) {
    ERR_clear_error();
    return "";
  }
  return HexOf(md, length);
}

[[noreturn]] void BadEntry(int index, const std::string& what) {
  throw FormatError(OstrelException::CRLFORMAT, "entry " + std::to_string(index) + ": " + what);
}

CrlEntryFacts EntryFactsOf(const X509_REVOKED* revoked) {
  CrlEntryFacts facts;
  facts.serial = SerialText(X509_REVOKED_get0_serialNumber(revoked));
  facts.has_time = UtcSeconds(X509_REVOKED_get0_revocationDate(revoked), facts.time_seconds);
  facts.extensions = ExtensionFactsOf(X509_REVOKED_get0_extensions(revoked));
  return facts;
}

}  // namespace

std::vector<GeneralNameFact> GeneralNameFactsOf(const GENERAL_NAMES* names) {
  return NamesOf(names);
}

std::string HexOf(const unsigned char* bytes, std::size_t size, const std::string& sep) {
  std::string text;
  text.reserve(size * (2 + sep.size()));
  for (std::size_t i = 0; i < size; ++i) {
    if (i > 0) text += sep;
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

std::vector<ExtensionFact> ExtensionFactsOf(const STACK_OF(X509_EXTENSION) * extensions) {
  std::vector<ExtensionFact> facts;
  const int count = sk_X509_EXTENSION_num(extensions);  // -1 for no list
  facts.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    facts.push_back(ExtensionFactOf(sk_X509_EXTENSION_value(extensions, i)));
  }
  return facts;
}

CertFacts CertFactsOf(const X509* cert) {
  CertFacts facts;
  facts.version = static_cast<int>(X509_get_version(cert)) + 1;
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  facts.serial = SerialText(serial);
  facts.serial_decimal = DecimalOf(serial);
  facts.subject = NameText(X509_get_subject_name(cert));
  facts.issuer = NameText(X509_get_issuer_name(cert));
  const X509_ALGOR* signature = nullptr;
  X509_get0_signature(nullptr, &signature, cert);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, signature);
  facts.signature_algorithm = AlgorithmOidOf(object);

  ASN1_OBJECT* key_object = nullptr;
  X509_PUBKEY_get0_param(&key_object, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert));
  facts.public_key_algorithm = AlgorithmOidOf(key_object);
  // X509_get0_pubkey caches the key in the certificate: the same object, read only here.
  const EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key != nullptr) {
    facts.public_key_bits = EVP_PKEY_get_bits(key);
    char group[80];
    std::size_t length = 0;
    if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1) {
      facts.curve.assign(group, length);
    }
  }
  ERR_clear_error();
  facts.sha256 = DigestOf(cert, EVP_sha256());
  facts.sha1 = DigestOf(cert, EVP_sha1());
  facts.extensions = ExtensionFactsOf(X509_get0_extensions(cert));
  return facts;
}

CrlFacts CrlFactsOf(const X509_CRL* crl) {
  CrlFacts facts;
  facts.version = static_cast<int>(X509_CRL_get_version(crl)) + 1;
  facts.issuer = NameText(X509_CRL_get_issuer(crl));
  const X509_ALGOR* signature = nullptr;
  X509_CRL_get0_signature(crl, nullptr, &signature);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, signature);
  facts.signature_algorithm = AlgorithmOidOf(object);
  facts.extensions = ExtensionFactsOf(X509_CRL_get0_extensions(crl));
  std::vector<unsigned char> outer;
  std::vector<unsigned char> inner;
  if (CrlSignatureAlgorithmDer(crl, outer, inner)) {
    facts.signature_algorithm_der = HexOf(outer.data(), outer.size());
    facts.inner_signature_algorithm_der = HexOf(inner.data(), inner.size());
    facts.signature_algorithms_match = outer == inner;
    const unsigned char* at = inner.data();
    std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> algorithm(
        d2i_X509_ALGOR(nullptr, &at, static_cast<long>(inner.size())), X509_ALGOR_free);
    const ASN1_OBJECT* inner_object = nullptr;
    if (algorithm) X509_ALGOR_get0(&inner_object, nullptr, nullptr, algorithm.get());
    if (inner_object != nullptr) facts.inner_signature_algorithm = AlgorithmOidOf(inner_object);
  }
  return facts;
}

CrlEntryFactReader::CrlEntryFactReader(const OpenSslCrl& crl) : der_(crl.GetEncoded()) {
  crl_reader::Layout layout;
  if (crl_reader::FindLayout(der_.data(), der_.size(), layout)) {
    if (layout.has_list) {
      at_ = der_.data() + layout.entries;
      end_ = at_ + layout.entries_size;
    }
    return;
  }
  // Not in canonical form: libcrypto reads the whole list, as the CRL module did.
  whole_ = ParseDer<X509_CRL>(der_, "CRL", OstrelException::CRLFORMAT, d2i_X509_CRL, X509_CRL_free);
}

CrlEntryFactReader::~CrlEntryFactReader() { X509_CRL_free(whole_); }

bool CrlEntryFactReader::Next(CrlEntryFacts& facts) {
  if (whole_ != nullptr) {
    const STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(whole_);
    if (index_ >= sk_X509_REVOKED_num(entries)) return false;
    facts = EntryFactsOf(sk_X509_REVOKED_value(entries, index_++));
    return true;
  }
  if (at_ >= end_) return false;
  ++index_;
  ERR_clear_error();  // only this entry's reasons make its error
  std::unique_ptr<X509_REVOKED, decltype(&X509_REVOKED_free)> revoked(
      d2i_X509_REVOKED(nullptr, &at_, static_cast<long>(end_ - at_)), X509_REVOKED_free);
  if (!revoked) {
    at_ = end_;
    BadEntry(index_, TakeOpenSslErrors("does not decode"));
  }
  facts = EntryFactsOf(revoked.get());
  return true;
}

}  // namespace ostrel
