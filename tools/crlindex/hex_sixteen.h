// Sixteen hex digits to eight bytes in a few vector steps, for the parses of serial texts
// (the compact store's normal form, and serials as users type them).

#ifndef OSTREL_TOOLS_CRLINDEX_HEX_SIXTEEN_H_
#define OSTREL_TOOLS_CRLINDEX_HEX_SIXTEEN_H_

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel {
namespace crlindex {

#if defined(__SSE2__)
// True where HexSixteen is built (the machine has the vectors it needs).
constexpr bool kHexSixteen = true;

// The sixteen digits at text into eight bytes at out, a pair to a byte, the first the high
// nibble: upper case only, or with kEitherCase a-f too. False, with out unspecified, when
// one of them is not such a digit.
template <bool kEitherCase>
inline bool HexSixteen(const char* text, unsigned char* out) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  // Signed compares: bytes of 0x80 and above are below every digit. Setting bit 5 takes
  // A-F to a-f and leaves a-f; nothing else lands there.
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
  const __m128i folded = kEitherCase ? _mm_or_si128(x, _mm_set1_epi8(0x20)) : x;
  const char first = kEitherCase ? 'a' : 'A';
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8(first - 1)),
                                       _mm_cmplt_epi8(folded, _mm_set1_epi8(first + 6)));
  if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
  // Nibbles (a letter's low four bits plus 9); each pair into the low byte of its 16-bit
  // lane; the lanes packed to bytes.
  const __m128i nibbles =
      _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
  const __m128i high = _mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4);
  const __m128i pairs = _mm_or_si128(high, _mm_srli_epi16(nibbles, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
  return true;
}
#else
constexpr bool kHexSixteen = false;

template <bool kEitherCase>
inline bool HexSixteen(const char*, unsigned char*) {
  return false;
}
#endif

}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_HEX_SIXTEEN_H_
