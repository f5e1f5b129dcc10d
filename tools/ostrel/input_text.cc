// What a refused input is, in words.

#include "ostrel/input_text.h"

#include <string_view>

#include "openssl/shown_text.h"
#include "ostrel/cli.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;

bool IsStandardInput(const std::string& path) { return path.empty() || path == "-"; }

// "openssl pkcs12 -in 'a b.p12'": the program and its options, then the input (none for
// standard input, which the programs read without one).
std::string WithInput(const std::string& command, const std::string& path,
                      const std::string& option = " -in ") {
  return IsStandardInput(path) ? command : command + option + ShellWord(path);
}

// What a part's words speak of: "its PEM block 'LABEL'" in a PEM file, else "it".
std::string Subject(const InputPart& part, bool pem) {
  return pem ? Format(_("its PEM block %s"), {QuotedLabel(part.label)}) : std::string(_("it"));
}

const char* KeyFormName(KeyForm form) {
  switch (form) {
    case KeyForm::kPkcs1Rsa:
      return "PKCS#1 RSA";
    case KeyForm::kPkcs8:
      return "PKCS#8";
    case KeyForm::kEncryptedPkcs8:
      return "encrypted PKCS#8";
    case KeyForm::kEc:
      return "EC";
    case KeyForm::kDsa:
      return "DSA";
    case KeyForm::kOpenSsh:
      return "OpenSSH";
    case KeyForm::kEncryptedPem:
      return "encrypted PEM";
    case KeyForm::kUnknown:
      break;
  }
  return "";
}

// The words for a PKCS#7 part; "" for a certs-only bundle that the reader takes (one of
// its certificates is bad then, which the reader's reason tells).
std::string Pkcs7Words(const std::string& path, const InputPart& part, bool pem,
                       Expected expected) {
  const Pkcs7Facts& p7 = part.pkcs7;
  if (!p7.parsed) return "";
  const std::string it = Subject(part, pem);
  const std::string print = WithInput(pem ? "openssl pkcs7" : "openssl pkcs7 -inform DER", path);
  if (expected == Expected::kCrl) {
    if (p7.crls == 0) return Format(_("%s is PKCS#7, and holds no CRL"), {it});
    return Format(_("%s is a PKCS#7 bundle; `%s -print_certs -out crls.pem` writes its CRLs "
                    "(and certificates) as PEM, which --crl reads"),
                  {it, print});
  }
  if (!p7.signed_data) {
    return Format(_("%s is PKCS#7 of content type %s, not a bundle of certificates"),
                  {it, p7.type});
  }
  if (p7.signers > 0 || p7.content) {
    return Format(_("%s is a signed PKCS#7 message, not a bundle of certificates only; `%s "
                    "-print_certs -out certs.pem` extracts its certificates"),
                  {it, print});
  }
  if (p7.crls > 0) {
    return Format(_("%s is a PKCS#7 bundle that holds CRLs as well as certificates, and this "
                    "tool takes only certificates from one; `%s -print_certs -out bundle.pem` "
                    "writes both as PEM, which CERT, --ca and --untrusted read for the "
                    "certificates and --crl for the CRLs"),
                  {it, print});
  }
  if (p7.certificates == 0) return Format(_("%s is a PKCS#7 bundle without certificates"), {it});
  return "";
}

// The words for one part that is not of the kind expected.
std::string PartWords(const std::string& path, const InputPart& part, bool pem, Expected expected) {
  const bool certificate = expected == Expected::kCertificate;
  const std::string it = Subject(part, pem);
  switch (part.kind) {
    case InputKind::kCertificate:
      if (certificate) return "";
      return Format(_("%s is a certificate: `%s` shows it, and verify takes certificates as "
                      "CERT, --ca or --untrusted"),
                    {it, "ostrel cert show " + ShellWord(path)});
    case InputKind::kCrl:
      if (!certificate) return "";
      return Format(_("%s is a CRL: `%s` shows it, and verify takes CRLs with --crl"),
                    {it, "ostrel crl show " + ShellWord(path)});
    case InputKind::kPkcs7:
      return Pkcs7Words(path, part, pem, expected);
    case InputKind::kPkcs12:
      if (!certificate) return Format(_("%s is a PKCS#12 file (keys and certificates)"), {it});
      return Format(_("%s is a PKCS#12 file; `%s -nokeys -out certs.pem` extracts its "
                      "certificates"),
                    {it, WithInput("openssl pkcs12", path)});
    case InputKind::kPrivateKey:
      if (part.key_form == KeyForm::kUnknown) return Format(_("%s is a private key"), {it});
      return Format(_("%s is a private key (%s)"), {it, KeyFormName(part.key_form)});
    case InputKind::kPublicKey:
      return Format(_("%s is a public key alone, without the name and signature a certificate "
                      "gives it"),
                    {it});
    case InputKind::kCertificateRequest:
      return Format(_("%s is a certificate signing request (CSR), which becomes a certificate "
                      "only once a CA signs it"),
                    {it});
    case InputKind::kOtherPem:
      return Format(certificate ? _("it holds a PEM block %s and no certificate")
                                : _("it holds a PEM block %s and no CRL"),
                    {QuotedLabel(part.label)});
    case InputKind::kIndentedPem:
      return Format(_("the BEGIN line of its PEM block %s (line %s) is indented, and PEM lines "
                      "start at the beginning of the line; `%s > fixed.pem` takes the "
                      "indentation out"),
                    {QuotedLabel(part.label), std::to_string(part.line),
                     WithInput("sed 's/^[[:blank:]]*//'", path, " ")});
    case InputKind::kText:
      return certificate ? _("it is text without a PEM block (a certificate in PEM starts "
                             "with the line -----BEGIN CERTIFICATE-----)")
                         : _("it is text without a PEM block (a CRL in PEM starts with the "
                             "line -----BEGIN X509 CRL-----)");
    case InputKind::kElf:
      return _("it is an ELF program or library");
    case InputKind::kBinary:
      return _("it is binary data, neither DER nor PEM");
    case InputKind::kEmpty:
    case InputKind::kOtherDer:
      break;
  }
  return "";
}

}  // namespace

std::string ShellWord(const std::string& path) {
  if (IsStandardInput(path)) return "-";
  bool plain = true;
  for (const char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_./+,:=@%-").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain && path[0] != '-') return EscapeControls(path);
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return EscapeControls(quoted + "'");
}

std::string RefusedInputWords(const std::string& path, const InputFacts& facts, Expected expected) {
  if (facts.parts.empty()) return "";
  const InputKind wanted =
      expected == Expected::kCertificate ? InputKind::kCertificate : InputKind::kCrl;
  if (expected == Expected::kCertificate) {
    // A bundle the reader refuses says why, whatever else the file holds.
    for (const InputPart& part : facts.parts) {
      if (part.kind != InputKind::kPkcs7) continue;
      std::string words = Pkcs7Words(path, part, facts.pem, expected);
      if (!words.empty()) return words;
    }
    if (facts.Find(InputKind::kPkcs7) != nullptr) return "";
  }
  if (facts.Find(wanted) != nullptr) return "";
  return PartWords(path, facts.parts.front(), facts.pem, expected);
}

std::string RefusedInputText(const std::string& path, const OstrelException& e,
                             const InputFacts& facts, Expected expected) {
  const std::string words = RefusedInputWords(path, facts, expected);
  return DisplayName(path) + ": " + (words.empty() ? ErrorText(e) : ErrorTextWith(e, words));
}

}  // namespace ostrel
