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
  std::string label;         // "X509 CRL" for "-----BEGIN X509 CRL-----"
  std::size_t begin = 0;     // the BEGIN line's first byte
  std::size_t body = 0;      // the first byte after the BEGIN line
  std::size_t body_end = 0;  // the END line's first byte
  std::size_t end = 0;       // the first byte after the END line
};

// True when bytes is not one DER item spanning all of it but holds a BEGIN line: PEM
// then, and DER otherwise.
bool LooksLikePem(const std::vector<unsigned char>& bytes);
bool LooksLikePem(const unsigned char* bytes, std::size_t size);

// Every block of the text in order: a line "-----BEGIN LABEL-----" (at the start of a
// line, trailing spaces allowed) up to the line "-----END LABEL-----" with the same label.
// Text outside the blocks is ignored. Throws FormatError(item, ...) for a BEGIN line
// without its END line, or with another text where the END line should be.
std::vector<PemBlock> FindPemBlocks(const std::vector<unsigned char>& bytes,
                                    const OstrelSDK::Common::ExceptionItem& item);
std::vector<PemBlock> FindPemBlocks(const unsigned char* bytes, std::size_t size,
                                    const OstrelSDK::Common::ExceptionItem& item);

// The DER bytes that the block's body codes, into der (replaced). The body is Base64
// lines of any length, LF or CRLF, with spaces and tabs allowed; padding only at its end.
// Header lines ("Proc-Type: 4,ENCRYPTED", used by encrypted PEM) are refused. Throws
// FormatError(item, ...) naming the first bad character and its line; der is then empty.
void DecodePemBody(const std::vector<unsigned char>& bytes, const PemBlock& block,
                   std::vector<unsigned char>& der, const OstrelSDK::Common::ExceptionItem& item);

// The same, the DER taking the place of the text in bytes (which must hold the block):
// bytes is the DER then, its capacity kept. When the text is refused, bytes is unchanged.
void DecodePemBodyInPlace(std::vector<unsigned char>& bytes, const PemBlock& block,
                          const OstrelSDK::Common::ExceptionItem& item);
// The same over the size bytes at bytes; returns the size of the DER now at bytes.
std::size_t DecodePemBodyInPlace(unsigned char* bytes, std::size_t size, const PemBlock& block,
                                 const OstrelSDK::Common::ExceptionItem& item);

// A block's body for decoding piece by piece, wherever the DER is asked for, with no copy
// of the whole DER: possible when the body is lines of one length (as PEM writers make
// them), which fixes where each Base64 group lies.
class PemBodyDecoder {
 public:
  // Checks the body as DecodePemBody does, with the same errors. text (size bytes) must
  // outlive the decoder.
  PemBodyDecoder(const unsigned char* text, std::size_t size, const PemBlock& block,
                 const OstrelSDK::Common::ExceptionItem& item);

  // The size of the DER the body codes.
  std::size_t size() const { return der_size_; }
  // False when the lines are not of one length: Decode is not available then.
  bool positional() const { return line_ != 0; }

  // Working room for Decode, kept by the caller between calls.
  struct Scratch {
    std::vector<unsigned char> der;
  };
  // Gives scratch the room any Decode needs, so that the calls that follow it ask nothing
  // of the memory allocator.
  void Prepare(Scratch& scratch) const;
  // Writes the DER bytes [from, from + count) to out; they must lie inside the DER.
  void Decode(std::size_t from, std::size_t count, unsigned char* out, Scratch& scratch) const;
  // Where in the text the characters that code DER byte at begin.
  std::size_t TextOffset(std::size_t at) const { return GroupAt(at / 3); }

 private:
  // Where group g's first character lies in the text.
  std::size_t GroupAt(std::size_t g) const;

  const unsigned char* text_;
  PemBlock block_;
  std::size_t der_size_ = 0;
  std::size_t line_ = 0;    // characters per line
  std::size_t stride_ = 0;  // line_ and its break
  std::size_t groups_ = 0;  // Base64 groups in the body
};

// The PEM text of der under label: 64-character lines, each ended by LF.
std::string EncodePemText(const std::vector<unsigned char>& der, const std::string& label);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_PEM_ARMOUR_H_
