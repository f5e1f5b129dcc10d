// Vector (AVX2) kernels for the bulk of the hex and Base64 codings. Each handles only
// the stretches it can do exactly as the scalar code would, and returns how far it got;
// the scalar kernels do the rest. Chosen once by CPU detection; scalar elsewhere.

#ifndef OSTRELSDK_COMMON_CODING_SIMD_KERNELS_H_
#define OSTRELSDK_COMMON_CODING_SIMD_KERNELS_H_

#include <cstddef>

namespace OstrelSDK {
namespace Common {
namespace internal {

// True when the vector kernels run: the CPU has AVX2 and tests have not turned them off.
bool VectorEnabled();
// Test hook: false forces the scalar code; true restores what the CPU allows.
void SetVectorEnabled(bool enabled);

// True when the AVX-512 kernels (Base64 and hex encoding) run: the vector kernels do, the CPU
// has AVX-512 with byte permutes, and tests have not turned them off.
bool WideVectorEnabled();
// Test hook: false keeps to the AVX2 kernels; true restores what the CPU allows.
void SetWideVectorEnabled(bool enabled);

// Encodes whole groups of three bytes from in, up to groups of them, reading no byte at
// or past in + readable; returns the number of groups encoded (4 characters each).
std::size_t Base64EncodeBulk(const unsigned char* in, std::size_t groups, std::size_t readable,
                             char* out);

// Encodes whole lines of groups_per_line groups, each followed by "\r\n", from in, up to
// lines of them, reading no byte at or past in + readable; returns the number of lines
// encoded (groups_per_line * 4 + 2 characters each). It may write characters past the
// last line it encodes, inside the text that follows it (the caller writes that after).
std::size_t Base64EncodeLinesBulk(const unsigned char* in, std::size_t lines,
                                  std::size_t groups_per_line, std::size_t readable, char* out);

// Decodes from text[0, n), which begins where a group begins, as the scalar code would:
// whole groups of alphabet characters, and the runs of carriage returns, line feeds and
// spaces between them that begin where a group would; it stops before a group that
// holds anything else ('=', a foreign byte, whitespace inside the group) and near the
// end. out has room for n / 4 * 3 bytes plus 1. Returns the characters consumed, after
// which a group begins; *produced is set to the bytes written for them.
std::size_t Base64DecodeBulk(const unsigned char* text, std::size_t n, unsigned char* out,
                             std::size_t* produced);

// Encodes up to n bytes as upper-case hex pairs without separators; returns the number
// of bytes encoded (two characters each).
std::size_t HexEncodeBulk(const unsigned char* in, std::size_t n, char* out);

// Encodes up to n bytes as "XX" followed by seperator, each, while at least one more byte
// of the n follows the last one encoded; returns the number of bytes encoded (three
// characters each).
std::size_t HexEncodeSeparatedBulk(const unsigned char* in, std::size_t n, char seperator,
                                   char* out);

// Encodes lines of per_line bytes from in[0, n), each byte as "XX" followed by seperator
// but the last of a line by "\r\n", while it can and never the last line (each line
// encoded is followed by at least one more byte); returns the number of lines encoded
// (per_line * 3 + 1 characters each). It may write characters past the last line it
// encodes, inside the text that follows it.
std::size_t HexEncodeSeparatedLinesBulk(const unsigned char* in, std::size_t n,
                                        std::size_t per_line, char seperator, char* out);

// Decodes 64-character blocks made only of hex digits from text[0, n), as long as they
// last, into 32 bytes each; returns the characters consumed (a multiple of 64).
std::size_t HexDecodeBulk(const unsigned char* text, std::size_t n, unsigned char* out);

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CODING_SIMD_KERNELS_H_
