// Profile rules over a validated path and over CRLs. Each rule reads what libcrypto has
// decoded of a certificate (its cached extension flags, key, decoded extensions); none
// repeats what X509_verify_cert already checked (signatures, validity, path length,
// name constraints applied to the names below them).

#include "pki/profile_rules.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "pki/crl_scope.h"
#include "pki/name_syntax.h"
#include "pki/peer_name.h"

namespace ostrel {
namespace pki {
namespace {

// The limit applies to the octets of the DER content, so a leading zero octet that only keeps the
// value positive counts too; see Serial.
constexpr int kMaxSerialOctets = 20;
constexpr int kMinRsaBits = 2048;

// The deleters let unique_ptr own what X509_get_ext_d2i returns: each decode is a fresh object
// that the caller must free, on early returns as well.
struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
};
struct NameConstraintsFree {
  void operator()(NAME_CONSTRAINTS* p) const { NAME_CONSTRAINTS_free(p); }
};
struct EkuFree {
  void operator()(EXTENDED_KEY_USAGE* p) const { EXTENDED_KEY_USAGE_free(p); }
};
struct AkidFree {
  void operator()(AUTHORITY_KEYID* p) const { AUTHORITY_KEYID_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct AiaFree {
  void operator()(AUTHORITY_INFO_ACCESS* p) const { AUTHORITY_INFO_ACCESS_free(p); }
};
// OPENSSL_free is a macro and cannot be named as a deleter directly. This one serves the buffers
// libcrypto allocates for DER and UTF-8 output.
struct OpenSslFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// The view borrows the string's bytes, so it must not outlive the decoded extension or
// certificate. It goes by the stored length, not by a terminator, so a zero octet inside a name
// stays visible to the syntax checks.
std::string_view View(const ASN1_STRING* s) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
          static_cast<std::size_t>(ASN1_STRING_length(s))};
}

// Only A to Z are changed, whatever the locale; other bytes pass through untouched.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The last argument asks for dotted decimal even where libcrypto knows a name, since the purposes
// are compared as dotted text.
std::string Oid(const ASN1_OBJECT* obj) {
  char text[128];
  const int n = OBJ_obj2txt(text, sizeof text, obj, 1);
  // OBJ_obj2txt returns the full length needed, even if it had to cut the text. An OID of 128
  // characters or more therefore becomes "", rather than a prefix that could be taken for another
  // OID.
  return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text) : std::string();
}

// The extension's criticality: -1 when the certificate has none of that type.
int Criticality(const X509* cert, int nid) {
  // Starting after -1 finds the first extension of the type; a repeated one is judged by its first
  // occurrence.
  const int index = X509_get_ext_by_NID(cert, nid, -1);
  if (index < 0) return -1;
  return X509_EXTENSION_get_critical(X509_get_ext(cert, index)) != 0 ? 1 : 0;
}

// Tells presence alone. An extension that is there but cannot be decoded still counts, which a
// null result from X509_get_ext_d2i would not show.
bool Has(const X509* cert, int nid) { return X509_get_ext_by_NID(cert, nid, -1) >= 0; }

// libcrypto's cached flags; they are computed on first use, which needs a mutable object.
uint32_t Flags(const X509* cert) { return X509_get_extension_flags(const_cast<X509*>(cert)); }

// The flag rests on the names and key identifiers agreeing; reading it verifies no signature.
bool IsSelfSigned(const X509* cert) { return (Flags(cert) & EXFLAG_SS) != 0; }
// Set from basicConstraints with CA:TRUE, not from the certificate's place in the path. Rules that
// concern every issuer therefore also test depth > 0.
bool IsCa(const X509* cert) { return (Flags(cert) & EXFLAG_CA) != 0; }

GENERAL_NAMES* AltNames(const X509* cert) {
  return static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
}

// Collects the problems of one path under one set of options.
class Checker {
 public:
  Checker(const std::vector<X509*>& path, const RuleOptions& options)
      : path_(path),
        options_(options),
        webpki_(options.profile == Profile::kWebPki),
        ca_leaf_(webpki_ && !path.empty() && IsCa(path.front()) &&
                 options.peer.kind == PeerName::Kind::kNone && options.purpose.empty()) {}

  std::vector<Problem> Run() {
    if (path_.empty()) return {};
    const int anchor = static_cast<int>(path_.size()) - 1;
    for (int depth = 0; depth <= anchor; ++depth) {
      const X509* cert = path_[static_cast<std::size_t>(depth)];
      // The trust anchor is an input, a name and a key (RFC 5280 6.1.1 (d)): the form of
      // its fields and extensions is not judged, only what it imposes on the path.
      if (depth < anchor) {
        CertificateMusts(cert, depth, anchor);
        NameConstraintRules(cert, depth);
        if (webpki_) WebPkiCertificate(cert, depth);
        if (webpki_ && (depth > 0 || ca_leaf_)) WebPkiCa(cert, depth);
      }
      PurposeOfCa(cert, depth);
      if (webpki_) Key(cert, depth);
    }
    for (int depth = 1; depth <= anchor; ++depth) WildcardsAgainstExclusions(depth);
    Leaf(path_.front());
    // A certificate trusted directly is judged as the leaf it is, not as a root, unless it
    // is a CA asked about as one.
    if (webpki_ && (anchor > 0 || ca_leaf_)) WebPkiAnchor(path_.back(), anchor);
    return std::move(problems_);
  }

 private:
  // What value and limit mean depends on the code, as noted beside each ProblemCode; callers leave
  // them 0 where the code gives them no meaning.
  void Add(ProblemCode code, int depth, std::string detail = "", long long value = 0,
           long long limit = 0) {
    Problem p;
    p.code = code;
    p.depth = depth;
    p.detail = std::move(detail);
    p.value = value;
    p.limit = limit;
    problems_.push_back(std::move(p));
  }

  // The purpose asked, "" when none (or any, which every certificate allows).
  std::string Purpose() const {
    // Under the Web PKI profile an empty purpose means TLS server authentication, so this profile
    // always has a purpose to check.
    if (options_.purpose.empty()) return webpki_ ? kServerAuthOid : "";
    // Under the Web PKI profile the "any" OID is returned as it is, so the callers there have to
    // compare with it themselves before looking for a match.
    if (!webpki_ && options_.purpose == kAnyExtendedKeyUsageOid) return "";
    return options_.purpose;
  }

  // RFC 5280's rules on a certificate that is not the trust anchor.
  void CertificateMusts(const X509* cert, int depth, int anchor) {
    // The identifier of the issuer's key, which path building needs: an extension that
    // names only the issuer and serial does not carry it (RFC 5280 4.2.1.1).
    if (!IsSelfSigned(cert) && X509_get0_authority_key_id(const_cast<X509*>(cert)) == nullptr) {
      Add(ProblemCode::kAuthorityKeyIdMissing, depth);
    }
    // A certificate above the leaf acts as an issuer whatever its basicConstraints say, so it
    // needs the identifier by position; a leaf needs it only when it is a CA.
    if ((depth > 0 || IsCa(cert)) && !Has(cert, NID_subject_key_identifier)) {
      Add(ProblemCode::kSubjectKeyIdMissing, depth);
    }
    // Without a keyUsage extension libcrypto reports all bits as set. The EXFLAG_KUSAGE test keeps
    // such a certificate from looking as if it asserted keyCertSign.
    if ((X509_get_key_usage(const_cast<X509*>(cert)) & KU_KEY_CERT_SIGN) != 0 &&
        (Flags(cert) & EXFLAG_KUSAGE) != 0 && !IsCa(cert)) {
      Add(ProblemCode::kKeyCertSignWithoutCa, depth);
    }
    Serial(cert, depth);
    // X509_get_version counts from 0, so version 3 reads as 2. The problem carries the number
    // people use: a stored 0 is reported as 1.
    if (depth > 0 && depth < anchor && X509_get_version(cert) < 2) {
      Add(ProblemCode::kIntermediateNotVersion3, depth, "", X509_get_version(cert) + 1);
    }
    // Applies to the leaf as well, and an intermediate of version 1 with extensions is reported
    // under both this rule and the one above.
    if (X509_get_version(cert) < 2 && X509_get_ext_count(cert) > 0) {
      Add(ProblemCode::kExtensionsBeforeVersion3, depth, "", X509_get_version(cert) + 1);
    }
    if ((depth > 0 || IsCa(cert)) && (Flags(cert) & EXFLAG_KUSAGE) == 0) {
      Add(ProblemCode::kCaWithoutKeyUsage, depth);
    }
    // pathLenConstraint only with cA: libcrypto caches a path length of -1 when absent.
    if ((Flags(cert) & EXFLAG_BCONS) != 0 && !IsCa(cert) &&
        X509_get_pathlen(const_cast<X509*>(cert)) >= 0) {
      Add(ProblemCode::kPathLenWithoutCa, depth);
    }
    EmptySequences(cert, depth);
    // One decoded copy serves both the empty subject rule and the syntax loop, which does nothing
    // when it is null.
    const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(AltNames(cert));
    if (X509_NAME_entry_count(X509_get_subject_name(cert)) == 0) {
      if (!names) {
        // An empty subject leaves the subjectAltName as the only identity, so it has to be there,
        // and it has to be critical so that no verifier may pass over it.
        Add(ProblemCode::kEmptySubjectWithoutAltName, depth);
      } else if (Criticality(cert, NID_subject_alt_name) == 0) {
        Add(ProblemCode::kEmptySubjectAltNameNotCritical, depth);
      }
    }
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
      NameSyntax(sk_GENERAL_NAME_value(names.get(), i), depth, false);
    }
  }

  // Extensions whose syntax asks for at least one element (SIZE (1..MAX)). An empty
  // policyConstraints libcrypto refuses itself.
  void EmptySequences(const X509* cert, int depth) {
    if (Has(cert, NID_subject_alt_name)) {
      const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(AltNames(cert));
      // Only a list that was decoded and has no entries is reported here; a null result is not
      // taken for an empty one.
      if (names && sk_GENERAL_NAME_num(names.get()) == 0) Add(ProblemCode::kAltNameEmpty, depth);
    }
    if (Has(cert, NID_ext_key_usage)) {
      const std::unique_ptr<EXTENDED_KEY_USAGE, EkuFree> eku(static_cast<EXTENDED_KEY_USAGE*>(
          X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
      if (eku && sk_ASN1_OBJECT_num(eku.get()) == 0) {
        Add(ProblemCode::kExtendedKeyUsageEmpty, depth);
      }
    }
  }

  // Checks the value for zero and sign as a number, then the length on its DER encoding, since the
  // limit concerns encoded octets.
  void Serial(const X509* cert, int depth) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    const std::unique_ptr<BIGNUM, BnFree> bn(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!bn || BN_is_zero(bn.get())) {
      Add(ProblemCode::kSerialZero, depth);
      // Zero has a single content octet and no sign, so neither of the following rules could
      // apply. A serial that cannot be converted ends here under the same code.
      return;
    }
    if (BN_is_negative(bn.get())) Add(ProblemCode::kSerialNegative, depth);
    // The DER content: the magnitude's octets, and a leading zero octet when the top bit
    // of a positive value is set.
    unsigned char* der = nullptr;
    // With a null pointer passed in, libcrypto allocates the buffer, so it is handed to a
    // unique_ptr at once. The total includes the tag and length octets, which must not count
    // towards the limit.
    const int total = i2d_ASN1_INTEGER(serial, &der);
    const std::unique_ptr<unsigned char, OpenSslFree> owned(der);
    if (total <= 0) return;
    const unsigned char* p = der;
    long length = 0;
    int tag = 0;
    int cls = 0;
    // The header is parsed to get the content length alone; bit 0x80 of the result signals a parse
    // error.
    if ((ASN1_get_object(&p, &length, &tag, &cls, total) & 0x80) != 0) return;
    // A positive serial of 20 octets whose top bit is set is encoded with a zero octet in front,
    // so length is 21 and it is reported with value 21 and limit 20. With the top bit clear it
    // stays at 20 and passes.
    if (length > kMaxSerialOctets) {
      Add(ProblemCode::kSerialTooLong, depth, "", length, kMaxSerialOctets);
    }
  }

  // A name of a subjectAltName entry or a name constraint's base, by its syntax.
  void NameSyntax(const GENERAL_NAME* name, int depth, bool constraint) {
    // Marks where the name came from. It travels as the problem's value for text names but as its
    // limit for IP addresses, whose value already holds the octet count.
    const long long in_constraint = constraint ? 1 : 0;
    switch (name->type) {
      case GEN_DNS: {
        const std::string_view text = View(name->d.dNSName);
        // The two places allow different forms, so the flag picks the form for DNS names and, in
        // the cases below, a separate check for constraints.
        if (!IsDnsName(text, constraint ? DnsForm::kConstraint : DnsForm::kSubjectAltName)) {
          Add(ProblemCode::kDnsNameMalformed, depth, std::string(text), in_constraint);
        }
        break;
      }
      case GEN_EMAIL: {
        const std::string_view text = View(name->d.rfc822Name);
        if (!(constraint ? IsEmailConstraint(text) : IsMailbox(text))) {
          Add(ProblemCode::kEmailMalformed, depth, std::string(text), in_constraint);
        }
        break;
      }
      case GEN_URI: {
        const std::string_view text = View(name->d.uniformResourceIdentifier);
        if (!(constraint ? IsUriConstraint(text) : IsUri(text))) {
          Add(ProblemCode::kUriMalformed, depth, std::string(text), in_constraint);
        }
        break;
      }
      case GEN_IPADD: {
        const int length = ASN1_STRING_length(name->d.iPAddress);
        const bool ok = constraint ? (length == 8 || length == 32) : (length == 4 || length == 16);
        if (!ok) Add(ProblemCode::kIpAddressLength, depth, "", length, in_constraint);
        break;
      }
      // The other kinds of GeneralName, such as directory names, have no syntax rule here.
      default:
        break;
    }
  }

  void NameConstraintRules(const X509* cert, int depth) {
    const int critical = Criticality(cert, NID_name_constraints);
    if (critical < 0) return;
    // The Baseline Requirements allow it non-critical, for clients that do not know it.
    if (critical == 0 && !webpki_) Add(ProblemCode::kNameConstraintsNotCritical, depth);
    // Only a CA constrains the names below it (RFC 5280 4.2.1.10).
    if (!IsCa(cert)) Add(ProblemCode::kNameConstraintsNotInCa, depth);
    const std::unique_ptr<NAME_CONSTRAINTS, NameConstraintsFree> nc(static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_name_constraints, nullptr, nullptr)));
    if (!nc) return;  // undecodable: libcrypto refuses the certificate itself
    const int permitted = nc->permittedSubtrees ? sk_GENERAL_SUBTREE_num(nc->permittedSubtrees) : 0;
    const int excluded = nc->excludedSubtrees ? sk_GENERAL_SUBTREE_num(nc->excludedSubtrees) : 0;
    if (permitted <= 0 && excluded <= 0) Add(ProblemCode::kNameConstraintsEmpty, depth);
    for (const STACK_OF(GENERAL_SUBTREE) * trees : {nc->permittedSubtrees, nc->excludedSubtrees}) {
      for (int i = 0; trees && i < sk_GENERAL_SUBTREE_num(trees); ++i) {
        NameSyntax(sk_GENERAL_SUBTREE_value(trees, i)->base, depth, true);
      }
    }
  }

  // libcrypto compares a wildcard entry with an excluded DNS subtree as text, so
  // "*.example.com" passes an exclusion of "bad.example.com" although it stands for that
  // name too. Such an entry below the constraint is refused (the names libcrypto checks
  // are the same: every certificate below that is not self-issued, and the leaf).
  void WildcardsAgainstExclusions(int ca_depth) {
    const X509* ca = path_[static_cast<std::size_t>(ca_depth)];
    const std::unique_ptr<NAME_CONSTRAINTS, NameConstraintsFree> nc(static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(ca, NID_name_constraints, nullptr, nullptr)));
    if (!nc || nc->excludedSubtrees == nullptr) return;
    std::vector<std::string> excluded;
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(nc->excludedSubtrees); ++i) {
      const GENERAL_NAME* base = sk_GENERAL_SUBTREE_value(nc->excludedSubtrees, i)->base;
      // ".example.com" excludes only names below it, which a wildcard one label over
      // them already matches as text.
      if (base->type != GEN_DNS) continue;
      // Both sides are lowered before comparing because DNS names ignore case, while std::string
      // does not.
      std::string name = Lower(View(base->d.dNSName));
      // The emptiness test must come first, since front() is undefined on an empty string.
      if (!name.empty() && name.front() != '.') excluded.push_back(std::move(name));
    }
    // Without such a base there is nothing to compare, so the names of the certificates below need
    // not be decoded.
    if (excluded.empty()) return;
    for (int depth = 0; depth < ca_depth; ++depth) {
      const X509* cert = path_[static_cast<std::size_t>(depth)];
      if (depth > 0 && (Flags(cert) & EXFLAG_SI) != 0) continue;
      const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(AltNames(cert));
      for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_DNS) continue;
        const std::string entry = Lower(View(name->d.dNSName));
        // At least three characters means that something follows "*.". Entries without a wildcard
        // are left to libcrypto's own comparison.
        if (entry.size() < 3 || entry.compare(0, 2, "*.") != 0) continue;
        const std::string parent = entry.substr(1);  // ".example.com"
        for (const std::string& base : excluded) {
          // The base is one label over the wildcard's parent: a name the wildcard covers.
          if (base.size() <= parent.size() ||
              base.compare(base.size() - parent.size(), parent.size(), parent) != 0) {
            continue;
          }
          // For the entry "*.example.com" parent is ".example.com", 12 characters. The base
          // "bad.example.com" has 15 and ends in it, leaving the label "bad", so the entry is
          // refused.
          const std::string label = base.substr(0, base.size() - parent.size());
          // A wildcard stands for exactly one label. The base "a.bad.example.com" leaves "a.bad",
          // which "*.example.com" does not cover.
          if (label.find('.') != std::string::npos) continue;
          // The entry is reported as written in the certificate, not in lower case, and value
          // tells which CA excludes it.
          Add(ProblemCode::kWildcardInExcludedSubtree, depth, std::string(View(name->d.dNSName)),
              ca_depth);
          // One excluded base is enough, so an entry is reported once for this CA; another
          // constraining CA higher up may report it again.
          break;
        }
      }
    }
  }

  // A CA certificate that restricts its extended key usage must allow the purpose.
  void PurposeOfCa(const X509* cert, int depth) {
    const std::string purpose = Purpose();
    if ((depth == 0 && !ca_leaf_) || purpose.empty() || purpose == kAnyExtendedKeyUsageOid) return;
    const std::unique_ptr<EXTENDED_KEY_USAGE, EkuFree> eku(static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr)));
    if (!eku) return;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
      const std::string oid = Oid(sk_ASN1_OBJECT_value(eku.get(), i));
      if (oid == purpose || oid == kAnyExtendedKeyUsageOid) return;
    }
    Add(ProblemCode::kPurposeNotAllowed, depth, purpose);
  }

  void Leaf(const X509* leaf) {
    // A CA asked for a peer name or a purpose is asked about as a subscriber certificate,
    // which no CA certificate is: that is the reason to give first.
    if (webpki_ && !ca_leaf_ && IsCa(leaf)) Add(ProblemCode::kLeafIsCa, 0);
    const Problem name = MatchPeerName(leaf, options_.peer);
    if (name.code != ProblemCode::kNone) problems_.push_back(name);
    if (!ca_leaf_) LeafPurpose(leaf);
    const uint32_t usage = X509_get_key_usage(const_cast<X509*>(leaf));
    const unsigned missing = options_.key_usage & ~usage;
    if (missing != 0) Add(ProblemCode::kKeyUsageNotAsserted, 0, "", missing);
    if (webpki_ && !ca_leaf_) WebPkiLeaf(leaf);
  }

  // Notes whether the leaf lists the purpose itself and whether it lists "any", then judges the
  // two by profile: the Web PKI demands the purpose by name, otherwise either will do.
  void LeafPurpose(const X509* leaf) {
    const int critical = Criticality(leaf, NID_ext_key_usage);
    const std::unique_ptr<EXTENDED_KEY_USAGE, EkuFree> eku(static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(leaf, NID_ext_key_usage, nullptr, nullptr)));
    bool any = false;
    bool asked = false;
    const std::string purpose = Purpose();
    for (int i = 0; eku && i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
      const std::string oid = Oid(sk_ASN1_OBJECT_value(eku.get(), i));
      any = any || oid == kAnyExtendedKeyUsageOid;
      asked = asked || oid == purpose;
    }
    if (webpki_) {
      if (critical < 0) {
        Add(ProblemCode::kLeafWithoutExtendedKeyUsage, 0);
        // Returning here keeps a missing extension from also being reported as a purpose not
        // allowed.
        return;
      }
      if (critical > 0) Add(ProblemCode::kLeafExtendedKeyUsageCritical, 0);
      if (any) Add(ProblemCode::kLeafAnyExtendedKeyUsage, 0);
      // Here "any" does not stand in for the purpose: a leaf that lists only "any" is reported
      // both for that and for the purpose it lacks.
      if (purpose != kAnyExtendedKeyUsageOid && !asked) {
        Add(ProblemCode::kPurposeNotAllowed, 0, purpose);
      }
      return;
    }
    if (purpose.empty() || critical < 0) return;  // no extension: every purpose
    if (!asked && !any) Add(ProblemCode::kPurposeNotAllowed, 0, purpose);
  }

  void WebPkiLeaf(const X509* leaf) {
    if (X509_get_version(leaf) != 2) {
      Add(ProblemCode::kLeafNotVersion3, 0, "", X509_get_version(leaf) + 1);
    }
    const std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(AltNames(leaf));
    if (!names) Add(ProblemCode::kLeafWithoutAltName, 0);
    // Each common name must be one of the entries: a DNS name as written, an IP address
    // in its canonical text.
    std::vector<std::string> entries;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
      if (name->type == GEN_DNS) entries.emplace_back(View(name->d.dNSName));
      if (name->type == GEN_IPADD) {
        const std::string_view octets = View(name->d.iPAddress);
        char text[INET6_ADDRSTRLEN] = "";
        const int family = octets.size() == 4 ? AF_INET : octets.size() == 16 ? AF_INET6 : 0;
        if (family != 0 && inet_ntop(family, octets.data(), text, sizeof text) != nullptr) {
          entries.emplace_back(text);
        }
      }
    }
    const X509_NAME* subject = X509_get_subject_name(leaf);
    for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
      const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
      unsigned char* utf8 = nullptr;
      const int length = ASN1_STRING_to_UTF8(&utf8, data);
      const std::unique_ptr<unsigned char, OpenSslFree> owned(utf8);
      const std::string cn =
          length >= 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length))
                      : std::string(View(data));
      bool found = false;
      for (const std::string& entry : entries) found = found || entry == cn;
      if (!found) Add(ProblemCode::kCommonNameNotInAltName, 0, cn);
    }
  }

  // The Web PKI's rules on a certificate that is not the trust anchor.
  void WebPkiCertificate(const X509* cert, int depth) {
    if (Criticality(cert, NID_policy_constraints) == 0) {
      Add(ProblemCode::kPolicyConstraintsNotCritical, depth);
    }
    SignatureDigest(cert, depth);
    if (Has(cert, NID_info_access)) {
      const std::unique_ptr<AUTHORITY_INFO_ACCESS, AiaFree> aia(static_cast<AUTHORITY_INFO_ACCESS*>(
          X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr)));
      if (!aia || sk_ACCESS_DESCRIPTION_num(aia.get()) <= 0) {
        Add(ProblemCode::kAuthorityInfoAccessMalformed, depth);
      }
    }
  }

  // The Baseline Requirements' rules on a CA certificate that is not the trust anchor
  // (the common CA fields, and the root CA profile for a self-signed one): basicConstraints
  // critical, keyUsage critical with keyCertSign and cRLSign and nothing but digitalSignature
  // besides. RFC 5280's rules have asked for the keyUsage itself, and PurposeOfCa for an
  // extended key usage that allows the purpose.
  void WebPkiCa(const X509* cert, int depth) {
    const int basic = Criticality(cert, NID_basic_constraints);
    if (basic < 0) {
      Add(ProblemCode::kBasicConstraintsMissing, depth);
    } else if (basic == 0) {
      Add(ProblemCode::kBasicConstraintsNotCritical, depth);
    }
    if (Criticality(cert, NID_key_usage) == 0) Add(ProblemCode::kCaKeyUsageNotCritical, depth);
    if ((Flags(cert) & EXFLAG_KUSAGE) != 0) {
      const uint32_t usage = X509_get_key_usage(const_cast<X509*>(cert));
      const uint32_t missing = (KU_KEY_CERT_SIGN | KU_CRL_SIGN) & ~usage;
      if (missing != 0) Add(ProblemCode::kCaKeyUsageIncomplete, depth, "", missing);
      const uint32_t extra = usage & ~(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN | KU_CRL_SIGN);
      if (extra != 0) Add(ProblemCode::kCaKeyUsageForbiddenBits, depth, "", extra);
    }
    if (IsSelfSigned(cert)) {
      if (Has(cert, NID_ext_key_usage)) Add(ProblemCode::kRootHasExtendedKeyUsage, depth);
      RootAuthorityKeyId(cert, depth);
    }
  }

  // Allows RSA of sufficient size and three NIST curves; every other key type ends at the last
  // rule. A key breaks at most one of these rules.
  void Key(const X509* cert, int depth) {
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key == nullptr) {
      Add(ProblemCode::kKeyTypeNotAllowed, depth, "unreadable");
      return;
    }
    const int type = EVP_PKEY_get_base_id(key);
    if (type == EVP_PKEY_RSA) {
      const int bits = EVP_PKEY_get_bits(key);
      if (bits < kMinRsaBits) {
        // The size is tested first: 2047 bits is reported as too small only, while 2050 bits
        // passes the minimum but leaves 2 when divided by 8 and is reported by the next rule.
        Add(ProblemCode::kRsaModulusTooSmall, depth, "", bits, kMinRsaBits);
      } else if (bits % 8 != 0) {
        Add(ProblemCode::kRsaModulusNotMultipleOf8, depth, "", bits);
      }
      return;
    }
    if (type == EVP_PKEY_EC) {
      char group[64] = "";
      std::size_t length = 0;
      // The lookup fails for a key whose curve has no name. The empty name then matches no allowed
      // curve and is reported as "explicit parameters".
      if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1) group[0] = '\0';
      const std::string name(group);
      // These are libcrypto's names for P-256, P-384 and P-521; the comparison depends on this
      // exact spelling.
      if (name != "prime256v1" && name != "secp384r1" && name != "secp521r1") {
        Add(ProblemCode::kCurveNotAllowed, depth, name.empty() ? "explicit parameters" : name);
      }
      return;
    }
    const char* name = OBJ_nid2sn(type);
    Add(ProblemCode::kKeyTypeNotAllowed, depth, name != nullptr ? name : "unknown");
  }

  void SignatureDigest(const X509* cert, int depth) {
    int digest = NID_undef;
    int key_type = NID_undef;
    // Splits the signature algorithm into digest and key type. An algorithm libcrypto cannot split
    // is not judged here.
    if (OBJ_find_sigid_algs(X509_get_signature_nid(cert), &digest, &key_type) != 1) return;
    if (digest == NID_sha1 || digest == NID_md5 || digest == NID_md4 || digest == NID_md2 ||
        digest == NID_mdc2) {
      Add(ProblemCode::kWeakSignatureDigest, depth, OBJ_nid2sn(digest));
    }
  }

  // A self-signed root's authority key identifier, if any, holds only its own key identifier.
  void RootAuthorityKeyId(const X509* root, int depth) {
    if (!Has(root, NID_authority_key_identifier)) return;
    const std::unique_ptr<AUTHORITY_KEYID, AkidFree> akid(static_cast<AUTHORITY_KEYID*>(
        X509_get_ext_d2i(root, NID_authority_key_identifier, nullptr, nullptr)));
    const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(const_cast<X509*>(root));
    const bool own = akid && akid->issuer == nullptr && akid->serial == nullptr &&
                     akid->keyid != nullptr && ski != nullptr &&
                     ASN1_OCTET_STRING_cmp(akid->keyid, ski) == 0;
    if (!own) Add(ProblemCode::kRootAuthorityKeyIdNotOwn, depth);
  }

  // A self-signed trust anchor: no extended key usage, as the root programs require. Its
  // key is judged with every certificate's; nothing else of its form is.
  void WebPkiAnchor(const X509* root, int depth) {
    if (IsSelfSigned(root) && Has(root, NID_ext_key_usage)) {
      Add(ProblemCode::kRootHasExtendedKeyUsage, depth);
    }
  }

  const std::vector<X509*>& path_;
  const RuleOptions& options_;
  const bool webpki_;
  // The certificate asked about is a CA and neither a peer name nor a purpose is asked of
  // it: under webpki it is judged by the CA certificate rules, not the subscriber rules.
  const bool ca_leaf_;
  std::vector<Problem> problems_;
};

}  // namespace

// The checker lives for this one call, so its references to the arguments stay valid throughout.
std::vector<Problem> CheckPath(const std::vector<X509*>& path, const RuleOptions& options) {
  return Checker(path, options).Run();
}

std::vector<Problem> CheckCrl(const CrlFacts& crl, Profile /*profile*/) {
  std::vector<Problem> problems;
  const CrlExtensionFact* number = crl.Extension(NID_crl_number);
  Problem p;
  p.depth = -1;
  if (number == nullptr) {
    p.code = ProblemCode::kCrlNumberMissing;
    problems.push_back(p);
  } else if (number->critical) {
    p.code = ProblemCode::kCrlNumberCritical;
    problems.push_back(p);
  }
  return problems;
}

const char* RuleName(ProblemCode code) { return IsProfileCode(code) ? CodeName(code) : nullptr; }

}  // namespace pki
}  // namespace ostrel
