// Certificates and CRLs built in-process with libcrypto, for the cases the openssl command
// line cannot make: delta CRLs, indirect CRLs with certificateIssuer entries, every
// issuingDistributionPoint field, unknown critical extensions, negative serials, DSA keys
// that inherit their parameters.

#ifndef OSTREL_TESTS_TOOLS_PKI_TEST_BUILDER_H_
#define OSTREL_TESTS_TOOLS_PKI_TEST_BUILDER_H_

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pki_test {

// Turns plain spec structs into signed X.509 objects held in memory. A test gets a key from
// NewKey, fills a CertSpec or CrlSpec, and hands both to MakeCert or MakeCrl, which write the
// fields and extensions, sign last, then encode to DER and parse the bytes back. Helpers returning
// raw OpenSSL pointers pass ownership to their caller, while Key, Cert and Crl are shared pointers
// that free themselves. SelfSigned and Issue chain the steps: the Authority one call returns is
// the issuer of the next. Steps checked through Require end in an exception.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::shared_ptr<EVP_PKEY>;

// Throws when ok is false, so a test stops at the step that failed instead of going on with a
// half-built object.
inline void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("pki_test_builder: ") + what);
}

// A new key: "ec" (P-256), "rsa" (2048) or "dsa" (2048-bit group; slow, so shared).
inline Key NewKey(const std::string& kind = "ec") {
  // Stays null for a kind that is none of the three, which the check at the end turns into an
  // exception.
  EVP_PKEY* key = nullptr;
  if (kind == "ec") {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  } else if (kind == "rsa") {
    // libcrypto reads the bit count from a variadic argument as size_t, so a plain int here would
    // be undefined behaviour.
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  } else if (kind == "dsa") {
    // Made on the first DSA request and reused by later ones, so all DSA keys from here share one
    // group. That sharing is what lets a certificate without parameters take them from its
    // issuer's key. If generation throws, the static stays unset and the next request tries again.
    static const Key params = [] {
      std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
          EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr), EVP_PKEY_CTX_free);
      EVP_PKEY* made = nullptr;
      Require(ctx && EVP_PKEY_paramgen_init(ctx.get()) == 1 &&
                  EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx.get(), 2048) == 1 &&
                  EVP_PKEY_paramgen(ctx.get(), &made) == 1,
              "DSA parameters");
      return Key(made, KeyFree());
    }();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, params.get(), nullptr), EVP_PKEY_CTX_free);
    Require(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &key) == 1,
            "DSA key");
  }
  Require(key != nullptr, "key generation");
  return Key(key, KeyFree());
}

// "CN=Sub CA,O=Test" (most significant last, as RFC 4514 writes it) as an X509_NAME.
inline X509_NAME* ParseName(const std::string& text) {
  X509_NAME* name = X509_NAME_new();
  std::vector<std::string> parts;
  std::string part;
  // Splits at every comma, with no escapes and no trimming: in "CN=A, O=B" the second attribute
  // type would be " O", space included.
  for (char c : text) {
    if (c == ',') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(part);
  // Walks the parts backwards because the encoding starts with the most significant: "CN=Sub
  // CA,O=Test" is added as O=Test, then CN=Sub CA.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const std::size_t eq = it->find('=');
    Require(eq != std::string::npos, "name attribute");
    const std::string type = it->substr(0, eq);
    const std::string value = it->substr(eq + 1);
    // Position -1 appends and set 0 opens a new RDN, so each attribute becomes an RDN of its own.
    Require(X509_NAME_add_entry_by_txt(name, type.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) == 1,
            "name entry");
  }
  return name;
}

// The caller frees the list with GENERAL_NAMES_free, which frees the names in it too.
inline GENERAL_NAMES* DirectoryNames(const std::vector<std::string>& names) {
  GENERAL_NAMES* list = sk_GENERAL_NAME_new_null();
  for (const std::string& text : names) {
    GENERAL_NAME* general = GENERAL_NAME_new();
    // The general name takes over the parsed X509_NAME, and the push below hands the general name
    // to the list, so neither is freed here.
    GENERAL_NAME_set0_value(general, GEN_DIRNAME, ParseName(text));
    sk_GENERAL_NAME_push(list, general);
  }
  return list;
}

// A DistributionPointName: full directory names, or one relative RDN ("OU=part").
inline DIST_POINT_NAME* PointName(const std::vector<std::string>& full, const std::string& relative) {
  // Null leaves the optional field out of the encoding altogether, which differs from an empty
  // name.
  if (full.empty() && relative.empty()) return nullptr;
  DIST_POINT_NAME* name = DIST_POINT_NAME_new();
  // Full names win when both are given; relative is then ignored. Type 0 selects the fullName
  // choice and type 1 the relative one.
  if (!full.empty()) {
    name->type = 0;
    name->name.fullname = DirectoryNames(full);
  } else {
    name->type = 1;
    X509_NAME* rdn = ParseName(relative);
    name->name.relativename = sk_X509_NAME_ENTRY_new_null();
    for (int i = 0; i < X509_NAME_entry_count(rdn); ++i) {
      // The entry belongs to rdn, which is freed below, so the list needs its own copy.
      sk_X509_NAME_ENTRY_push(name->name.relativename,
                              X509_NAME_ENTRY_dup(X509_NAME_get_entry(rdn, i)));
    }
    X509_NAME_free(rdn);
  }
  return name;
}

// ReasonFlags from a mask of bit numbers (1 keyCompromise ... 8 aACompromise); null for 0.
inline ASN1_BIT_STRING* ReasonBits(unsigned mask) {
  // An absent field stands for all reasons, while an empty bit string would name none, hence null
  // rather than an empty object.
  if (mask == 0) return nullptr;
  ASN1_BIT_STRING* bits = ASN1_BIT_STRING_new();
  // ASN.1 counts bits from the most significant end. Reason(1) | Reason(3) is 10 as a mask and
  // becomes the byte 0x50. Mask bits above 8 are dropped.
  for (int n = 0; n <= 8; ++n) {
    if ((mask & (1u << n)) != 0) ASN1_BIT_STRING_set_bit(bits, n, 1);
  }
  return bits;
}

// Makes a mask for one reason; combine several with |.
inline constexpr unsigned Reason(int bit) { return 1u << bit; }

struct PointSpec {
  std::vector<std::string> full;    // directory names of the distribution point
  std::string relative;             // or a name relative to the CRL issuer
  // Directory names for the point's cRLIssuer; empty leaves the field out.
  std::vector<std::string> crl_issuer;
  unsigned reasons = 0;             // 0: omitted (every reason)
};

inline PointSpec FullPoint(const std::string& name) {
  PointSpec point;
  point.full = {name};
  return point;
}

inline PointSpec RelativePoint(const std::string& rdn) {
  PointSpec point;
  point.relative = rdn;
  return point;
}

// The DER goes in unparsed, so a test can carry an unknown type or malformed content. The OID must
// be dotted decimal, as names are not looked up.
struct RawExtension {
  std::string oid;
  bool critical;
  std::string der;  // the extension value's DER
};

// Counts from the moment of the call, with negative values in the past. The defaults below run for
// each spec built, so two specs can differ by a second.
inline std::time_t Days(long days) { return std::time(nullptr) + days * 86400L; }

struct CertSpec {
  std::string subject;
  std::string serial = "01";  // hex, "-" in front for a negative serial
  std::time_t not_before = Days(-30);
  std::time_t not_after = Days(3650);
  bool ca = false;
  bool basic_constraints = true;
  std::string key_usage;  // e.g. "critical,keyCertSign,cRLSign"; "" for none
  std::vector<PointSpec> points;
  // With an issuer, its subject key identifier is copied into the authority one.
  bool key_ids = true;   // subject and authority key identifiers
  // The issuer must hold a key of the same DSA group, or inheriting gives the wrong parameters.
  bool omit_key_parameters = false;  // DSA: leave the parameters to be inherited
  std::vector<RawExtension> raw;
};

inline ASN1_INTEGER* Integer(const std::string& hex) {
  BIGNUM* bn = nullptr;
  const bool negative = !hex.empty() && hex[0] == '-';
  // BN_hex2bn returns the digits it used, so an empty string or a lone "-" gives 0 and throws. It
  // stops at the first character that is not hex.
  Require(BN_hex2bn(&bn, hex.c_str() + (negative ? 1 : 0)) > 0, "hex integer");
  // The sign was skipped above and is put back here: "0A" gives 10 and "-05" gives -5.
  BN_set_negative(bn, negative ? 1 : 0);
  ASN1_INTEGER* value = BN_to_ASN1_INTEGER(bn, nullptr);
  BN_free(bn);
  return value;
}

// Sets out to a new extension that the caller must free. The object and the octet string are
// copied into it, so both are released here.
inline void AddRaw(X509_EXTENSION*& out, const RawExtension& raw) {
  ASN1_OBJECT* object = OBJ_txt2obj(raw.oid.c_str(), 1);
  ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(raw.der.data()),
                        static_cast<int>(raw.der.size()));
  out = X509_EXTENSION_create_by_OBJ(nullptr, object, raw.critical ? 1 : 0, data);
  ASN1_OBJECT_free(object);
  ASN1_OCTET_STRING_free(data);
}

using Cert = std::shared_ptr<X509>;
using Crl = std::shared_ptr<X509_CRL>;

inline void SetTime(ASN1_TIME* field, std::time_t at) { ASN1_TIME_set(field, at); }

// A certificate for subject_key, signed by issuer_key (issuer: its name and key id; null
// for a self-signed certificate).
inline Cert MakeCert(const CertSpec& spec, const Key& subject_key, const X509* issuer,
                     const Key& issuer_key) {
  X509* cert = X509_new();
  // Versions are encoded from zero: 2 means v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER* serial = Integer(spec.serial);
  X509_set_serialNumber(cert, serial);
  ASN1_INTEGER_free(serial);
  X509_NAME* subject = ParseName(spec.subject);
  X509_set_subject_name(cert, subject);
  // Nothing ties issuer_key to issuer, so passing a different key yields a certificate with the
  // right issuer name and a signature that does not verify.
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
  X509_NAME_free(subject);
  SetTime(X509_getm_notBefore(cert), spec.not_before);
  SetTime(X509_getm_notAfter(cert), spec.not_after);
  X509_set_pubkey(cert, subject_key.get());

  X509V3_CTX v3;
  // A self-signed certificate acts as its own issuer. The public key has to be set by now, because
  // the "hash" identifier below is computed from it.
  X509V3_set_ctx(&v3, issuer != nullptr ? const_cast<X509*>(issuer) : cert, cert, nullptr,
                 nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
    Require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  };
  if (spec.basic_constraints) {
    add(NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  }
  if (!spec.key_usage.empty()) add(NID_key_usage, spec.key_usage);
  if (spec.key_ids) {
    add(NID_subject_key_identifier, "hash");
    // With "always", an issuer lacking a subject key identifier makes this an error instead of
    // leaving the extension out quietly.
    if (issuer != nullptr) add(NID_authority_key_identifier, "keyid:always");
  }
  if (!spec.points.empty()) {
    CRL_DIST_POINTS* points = sk_DIST_POINT_new_null();
    for (const PointSpec& p : spec.points) {
      DIST_POINT* point = DIST_POINT_new();
      point->distpoint = PointName(p.full, p.relative);
      if (!p.crl_issuer.empty()) point->CRLissuer = DirectoryNames(p.crl_issuer);
      point->reasons = ReasonBits(p.reasons);
      sk_DIST_POINT_push(points, point);
    }
    // Stores an encoded copy, marked non-critical, so the list is still ours to free.
    X509_add1_ext_i2d(cert, NID_crl_distribution_points, points, 0, X509V3_ADD_DEFAULT);
    CRL_DIST_POINTS_free(points);
  }
  for (const RawExtension& raw : spec.raw) {
    X509_EXTENSION* extension = nullptr;
    AddRaw(extension, raw);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Replaces the key info written earlier with the same y but no parameters. It has to happen
  // before signing, since the signature covers these bytes.
  if (spec.omit_key_parameters) {
    BIGNUM* y = nullptr;
    Require(EVP_PKEY_get_bn_param(subject_key.get(), OSSL_PKEY_PARAM_PUB_KEY, &y) == 1, "DSA y");
    ASN1_INTEGER* value = BN_to_ASN1_INTEGER(y, nullptr);
    BN_free(y);
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_INTEGER(value, &der);
    ASN1_INTEGER_free(value);
    // V_ASN1_UNDEF omits the parameters field entirely. On success the certificate's key takes
    // over der, so it is not freed here.
    Require(X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert), OBJ_nid2obj(NID_dsa),
                                   V_ASN1_UNDEF, nullptr, der, length) == 1,
            "public key without parameters");
  }
  Require(X509_sign(cert, issuer_key.get(), EVP_sha256()) > 0, "certificate signature");
  // Through DER, so that what is used is what a file would hold.
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  X509_free(cert);
  // d2i moves the pointer it is given, so a copy is passed and der keeps the address to free.
  const unsigned char* at = der;
  X509* parsed = d2i_X509(nullptr, &at, length);
  OPENSSL_free(der);
  Require(parsed != nullptr, "certificate encoding");
  return Cert(parsed, X509_free);
}

struct EntrySpec {
  std::string serial;
  int reason = -1;  // CRLReason, -1 for none
  // Entries after this one belong to the same issuer until another entry names a new one, so their
  // order matters.
  std::string certificate_issuer;  // directory name of a certificateIssuer extension
  bool unknown_critical = false;   // a made-up critical entry extension
  std::time_t date = Days(-5);
};

inline EntrySpec Entry(const std::string& serial, int reason, std::time_t date = Days(-5)) {
  EntrySpec entry;
  entry.serial = serial;
  entry.reason = reason;
  entry.date = date;
  return entry;
}

// An entry of an indirect CRL that starts the entries of another certificate issuer.
inline EntrySpec IssuerEntry(const std::string& serial, int reason, const std::string& issuer) {
  EntrySpec entry = Entry(serial, reason);
  entry.certificate_issuer = issuer;
  return entry;
}

// Unless present is true the other fields are not read. The flags are written as given, even in
// combinations that contradict each other.
struct IdpSpec {
  bool present = false;
  std::vector<std::string> full;
  std::string relative;
  bool only_user = false;
  bool only_ca = false;
  bool only_attribute = false;
  bool indirect = false;
  unsigned reasons = 0;
};

struct CrlSpec {
  std::time_t this_update = Days(-1);
  std::time_t next_update = Days(30);  // 0: none
  long number = 1;                     // -1: no CRL number
  // With number 11 and delta_base 10, the CRL lists changes since CRL number 10.
  long delta_base = -1;                // >= 0: a delta CRL over that base
  IdpSpec idp;
  bool key_id = true;
  std::vector<RawExtension> raw;
  std::vector<EntrySpec> entries;
  std::string issuer;  // "" for the signer's subject
};

// A CRL signed by key under issuer's name (spec.issuer when set).
inline Crl MakeCrl(const CrlSpec& spec, const X509* issuer, const Key& key) {
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  // Only the name changes: the key identifier below still comes from issuer. Without spec.issuer,
  // issuer must not be null.
  if (!spec.issuer.empty()) {
    X509_NAME* name = ParseName(spec.issuer);
    X509_CRL_set_issuer_name(crl, name);
    X509_NAME_free(name);
  } else {
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer));
  }
  ASN1_TIME* time = ASN1_TIME_new();
  ASN1_TIME_set(time, spec.this_update);
  // The setter copies the time, so one object serves both dates.
  X509_CRL_set1_lastUpdate(crl, time);
  if (spec.next_update != 0) {
    ASN1_TIME_set(time, spec.next_update);
    X509_CRL_set1_nextUpdate(crl, time);
  }
  ASN1_TIME_free(time);
  for (const EntrySpec& e : spec.entries) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    ASN1_INTEGER* serial = Integer(e.serial);
    X509_REVOKED_set_serialNumber(revoked, serial);
    ASN1_INTEGER_free(serial);
    ASN1_TIME* date = ASN1_TIME_new();
    ASN1_TIME_set(date, e.date);
    X509_REVOKED_set_revocationDate(revoked, date);
    ASN1_TIME_free(date);
    // Reason 0 is written out explicitly; only a negative value omits the extension.
    if (e.reason >= 0) {
      ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
      ASN1_ENUMERATED_set(reason, e.reason);
      X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason, 0, 0);
      ASN1_ENUMERATED_free(reason);
    }
    if (!e.certificate_issuer.empty()) {
      GENERAL_NAMES* names = DirectoryNames({e.certificate_issuer});
      X509_REVOKED_add1_ext_i2d(revoked, NID_certificate_issuer, names, 1, 0);
      GENERAL_NAMES_free(names);
    }
    if (e.unknown_critical) {
      X509_EXTENSION* extension = nullptr;
      // The length is given because the value holds a zero byte, at which a plain C string would
      // end.
      AddRaw(extension, {"1.3.6.1.4.1.99999.7", true, std::string("\x05\x00", 2)});
      X509_REVOKED_add_ext(revoked, extension, -1);
      X509_EXTENSION_free(extension);
    }
    // The CRL takes over the entry, so it is not freed. Entries keep the spec's order, which
    // certificateIssuer depends on.
    X509_CRL_add0_revoked(crl, revoked);
  }
  if (spec.number >= 0) {
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, spec.number);
    X509_CRL_add1_ext_i2d(crl, NID_crl_number, number, 0, 0);
    ASN1_INTEGER_free(number);
  }
  if (spec.delta_base >= 0) {
    ASN1_INTEGER* base = ASN1_INTEGER_new();
    ASN1_INTEGER_set(base, spec.delta_base);
    X509_CRL_add1_ext_i2d(crl, NID_delta_crl, base, 1, 0);
    ASN1_INTEGER_free(base);
  }
  if (spec.key_id && issuer != nullptr) {
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, const_cast<X509*>(issuer), nullptr, nullptr, crl, 0);
    X509_EXTENSION* aki =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_authority_key_identifier, "keyid:always");
    Require(aki != nullptr, "CRL authority key identifier");
    X509_CRL_add_ext(crl, aki, -1);
    X509_EXTENSION_free(aki);
  }
  if (spec.idp.present) {
    ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_new();
    idp->distpoint = PointName(spec.idp.full, spec.idp.relative);
    // DER encodes TRUE as 0xFF; a zero flag equals the default and is left out.
    idp->onlyuser = spec.idp.only_user ? 0xFF : 0;
    idp->onlyCA = spec.idp.only_ca ? 0xFF : 0;
    idp->onlyattr = spec.idp.only_attribute ? 0xFF : 0;
    idp->indirectCRL = spec.idp.indirect ? 0xFF : 0;
    idp->onlysomereasons = ReasonBits(spec.idp.reasons);
    X509_CRL_add1_ext_i2d(crl, NID_issuing_distribution_point, idp, 1, 0);
    ISSUING_DIST_POINT_free(idp);
  }
  for (const RawExtension& raw : spec.raw) {
    X509_EXTENSION* extension = nullptr;
    AddRaw(extension, raw);
    X509_CRL_add_ext(crl, extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signing comes after the last extension, as later changes would break the signature.
  Require(X509_CRL_sign(crl, key.get(), EVP_sha256()) > 0, "CRL signature");
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl, &der);
  X509_CRL_free(crl);
  const unsigned char* at = der;
  X509_CRL* parsed = d2i_X509_CRL(nullptr, &at, length);
  OPENSSL_free(der);
  Require(parsed != nullptr, "CRL encoding");
  return Crl(parsed, X509_CRL_free);
}

template <typename T>
std::vector<unsigned char> Der(T* value, int (*to_der)(T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int length = to_der(value, &der);
  Require(length > 0, "DER encoding");
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

inline std::vector<unsigned char> CertDer(const Cert& cert) {
  // T is named because it cannot be deduced from a lambda, which here adapts the library
  // function's parameter type.
  return Der<X509>(cert.get(), [](X509* x, unsigned char** out) { return i2d_X509(x, out); });
}
inline std::vector<unsigned char> CrlDer(const Crl& crl) {
  return Der<X509_CRL>(crl.get(),
                       [](X509_CRL* x, unsigned char** out) { return i2d_X509_CRL(x, out); });
}

inline std::string Pem(const Cert& cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert.get());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // The data sits in the BIO without a terminating zero and goes away with it, so it is copied by
  // length.
  return std::string(data, static_cast<std::size_t>(length));
}
inline std::string Pem(const Crl& crl) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509_CRL(bio.get(), crl.get());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// A CA: its key and certificate.
struct Authority {
  Key key;
  Cert cert;
};

inline CertSpec CaSpec(const std::string& subject, const std::string& serial = "01") {
  CertSpec spec;
  spec.subject = subject;
  spec.serial = serial;
  spec.ca = true;
  spec.key_usage = "critical,keyCertSign,cRLSign";
  return spec;
}

inline Authority SelfSigned(const std::string& subject, const std::string& kind = "ec") {
  Authority root;
  root.key = NewKey(kind);
  // The same key is subject and signer, and the null issuer makes the certificate name itself.
  root.cert = MakeCert(CaSpec(subject), root.key, nullptr, root.key);
  return root;
}

// Makes a fresh key on each call. Given a CaSpec, the result can issue in turn; given a plain
// CertSpec, it is an end certificate.
inline Authority Issue(const Authority& issuer, const CertSpec& spec,
                       const std::string& kind = "ec") {
  Authority issued;
  issued.key = NewKey(kind);
  issued.cert = MakeCert(spec, issued.key, issuer.cert.get(), issuer.key);
  return issued;
}

}  // namespace pki_test

#endif  // OSTREL_TESTS_TOOLS_PKI_TEST_BUILDER_H_
