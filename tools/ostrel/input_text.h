// The words for an input refused as not a certificate or not a CRL: what its bytes show
// it is instead (openssl/input_kind.h), and the command that converts it where there is
// one.

#ifndef OSTREL_TOOLS_OSTREL_INPUT_TEXT_H_
#define OSTREL_TOOLS_OSTREL_INPUT_TEXT_H_

#include <string>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/input_kind.h"

namespace ostrel {

// What a command wanted of an input.
enum class Expected { kCertificate, kCrl };

// "it is a PKCS#12 file; `openssl pkcs12 -in x.p12 -nokeys -out certs.pem` extracts its
// certificates", in the user's language: what the input at path is, by its facts, and
// what to do. "" when the facts show the kind expected or tell nothing (a broken DER or
// PEM item: the decoder's own reason says more).
std::string RefusedInputWords(const std::string& path, const InputFacts& facts, Expected expected);

// The error line for the input at path, refused with e: "x.p12: not a certificate: WORDS
// (error -10007)" when there are words, else the name and ErrorText(e).
std::string RefusedInputText(const std::string& path, const OstrelSDK::Common::OstrelException& e,
                             const InputFacts& facts, Expected expected);

// path as one word of a shell command line (quoted when it needs it), its control
// characters escaped; "-" for standard input.
std::string ShellWord(const std::string& path);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_INPUT_TEXT_H_
