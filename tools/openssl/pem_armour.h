// PEM armour (RFC 7468): finding the BEGIN/END blocks of a text, and decoding a block's
// Base64 body into DER with the library's codec.

#ifndef OSTREL_TOOLS_OPENSSL_PEM_ARMOUR_H_
#define OSTREL_TOOLS_OPENSSL_PEM_ARMOUR_H_

#include <cstddef>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"

namespace ostrel {

// One block: its label and where its body lies, as offsets into the text.
struct PemBlock {
  std::string label;       // "X509 CRL" for "-----BEGIN X509 CRL-----"
  std::size_t begin = 0;   // the BEGIN line's first byte
  std::size_t body = 0;    // the first byte after the BEGIN line
  std::size_t body_end = 0;  // the END line's first byte
  std::size_t end = 0;     // the first byte after the END line
};

// True when bytes is not one DER item spanning all of it but holds a BEGIN line: PEM
// then, and DER otherwise.
bool LooksLikePem(const std::vector<unsigned char>& bytes);

// Every block of the text in order: a line "-----BEGIN LABEL-----" (at the start of a
// line, trailing spaces allowed) up to the line "-----END LABEL-----" with the same label.
// Text outside the blocks is ignored. Throws FormatError(item, ...) for a BEGIN line
// without its END line, or with another text where the END line should be.
std::vector<PemBlock> FindPemBlocks(const std::vector<unsigned char>& text,
                                    const OstrelSDK::Common::ExceptionItem& item);

// The DER bytes that the block's body codes, into der (replaced). The body is Base64
// lines of any length, LF or CRLF, with spaces and tabs allowed; padding only at its end.
// Header lines ("Proc-Type: 4,ENCRYPTED", used by encrypted PEM) are refused. Throws
// FormatError(item, ...) naming the first bad character and its line; der is then empty.
void DecodePemBody(const std::vector<unsigned char>& text, const PemBlock& block,
                   std::vector<unsigned char>& der,
                   const OstrelSDK::Common::ExceptionItem& item);

// The same, the DER taking the place of the text in bytes (which must hold the block):
// bytes is the DER then, its capacity kept. On a throw bytes is unchanged.
void DecodePemBodyInPlace(std::vector<unsigned char>& bytes, const PemBlock& block,
                          const OstrelSDK::Common::ExceptionItem& item);

// The PEM text of der under label: 64-character lines, each ended by LF.
std::string EncodePemText(const std::vector<unsigned char>& der, const std::string& label);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_PEM_ARMOUR_H_
