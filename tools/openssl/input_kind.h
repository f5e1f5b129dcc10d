// What an input is, told from its bytes alone: for the messages that refuse a file given
// where a certificate or a CRL was expected, so that they can say what it is instead
// (a PKCS#12 file, a private key, a CRL, text, a program...). PEM by its labels, DER by
// its outer structure and OIDs; nothing here decides whether an input is accepted.

#ifndef OSTREL_TOOLS_OPENSSL_INPUT_KIND_H_
#define OSTREL_TOOLS_OPENSSL_INPUT_KIND_H_

#include <cstddef>
#include <string>
#include <vector>

#include "openssl/pkcs7_bundle.h"

namespace ostrel {

enum class InputKind {
  kEmpty,
  kCertificate,
  kCrl,
  kPkcs7,
  kPkcs12,
  kPrivateKey,
  kPublicKey,
  kCertificateRequest,
  kOtherPem,     // a PEM block of a label not above
  kOtherDer,     // a DER item of another structure, or one cut short
  kIndentedPem,  // no PEM block, but a BEGIN line after spaces or tabs
  kText,         // printable text (ASCII or UTF-8) without a PEM block
  kElf,          // an ELF executable, library or object file
  kBinary,       // anything else
};

// The form of a private key.
enum class KeyForm {
  kUnknown,
  kPkcs1Rsa,        // RSAPrivateKey (RSA PRIVATE KEY)
  kPkcs8,           // PrivateKeyInfo (PRIVATE KEY)
  kEncryptedPkcs8,  // EncryptedPrivateKeyInfo (ENCRYPTED PRIVATE KEY)
  kEc,              // ECPrivateKey, RFC 5915 (EC PRIVATE KEY)
  kDsa,             // OpenSSL's DSA private key (DSA PRIVATE KEY)
  kOpenSsh,         // OPENSSH PRIVATE KEY
  kEncryptedPem,    // a PEM key block with Proc-Type and DEK-Info header lines
};

// One PEM block, or the whole of an input that is not PEM.
struct InputPart {
  InputKind kind = InputKind::kBinary;
  std::string label;                     // the PEM label (kIndentedPem too); "" otherwise
  std::size_t line = 0;                  // kIndentedPem: the BEGIN line's number, from 1
  KeyForm key_form = KeyForm::kUnknown;  // kPrivateKey
  Pkcs7Facts pkcs7;                      // kPkcs7
};

struct InputFacts {
  bool pem = false;  // PEM blocks were found (as the readers find them)
  // PEM: every block in order (none when the armour is broken); otherwise one part.
  std::vector<InputPart> parts;

  // The first part of kind, or null.
  const InputPart* Find(InputKind kind) const;
};

// What the size bytes at bytes are.
InputFacts DescribeInput(const unsigned char* bytes, std::size_t size);
InputFacts DescribeInput(const std::vector<unsigned char>& bytes);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_INPUT_KIND_H_
