// AVX2 kernels for the hex and Base64 codings, and AVX-512 ones for the encoders,
// compiled with target attributes so that the library itself still runs on any x86-64;
// the scalar code is used elsewhere.

#include "coding/simd_kernels.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OSTREL_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace OstrelSDK {
namespace Common {
namespace internal {
namespace {

bool CpuHasAvx2() {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

std::atomic<bool>& VectorFlag() {
  static std::atomic<bool> flag(CpuHasAvx2());
  return flag;
}

// AVX-512 with byte permutes (VBMI), for the Base64 encoder.
bool CpuHasAvx512Vbmi() {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vbmi") != 0;
#else
  return false;
#endif
}

std::atomic<bool>& WideFlag() {
  static std::atomic<bool> flag(CpuHasAvx512Vbmi());
  return flag;
}

// The AVX-512 kernels run when the vector ones do, the CPU has them, and tests allow.
bool WideEnabled() { return VectorEnabled() && WideFlag().load(std::memory_order_relaxed); }

#ifdef OSTREL_HAVE_AVX2_KERNELS
#define OSTREL_AVX2 __attribute__((target("avx2")))

// 6-bit values (one per byte) to their alphabet characters.
OSTREL_AVX2 inline __m256i Base64Characters(__m256i values) {
  const __m256i shift =
      _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12: the index of the shift.
  __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i below26 = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  index = _mm256_or_si256(index, _mm256_and_si256(below26, _mm256_set1_epi8(13)));
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(shift, index));
}

// Eight groups (24 bytes) from p to 32 characters at out. Each 16-byte half load reads
// 16 bytes, so a step reads 28 bytes from p.
OSTREL_AVX2 inline void Base64EncodeStep(const unsigned char* p, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                          2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
  // Each 32-bit word holds one group as b1 b0 b2 b1; cut it into four 6-bit fields.
  v = _mm256_shuffle_epi8(v, spread);
  const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                        _mm256_set1_epi32(0x04000040));
  const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                        _mm256_set1_epi32(0x01000010));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Base64Characters(_mm256_or_si256(ac, bd)));
}

OSTREL_AVX2 std::size_t Base64EncodeAvx2(const unsigned char* in, std::size_t groups,
                                         std::size_t readable, char* out) {
  std::size_t done = 0;
  while (done + 16 <= groups && done * 3 + 52 <= readable) {
    Base64EncodeStep(in + done * 3, out + done * 4);
    Base64EncodeStep(in + done * 3 + 24, out + done * 4 + 32);
    done += 16;
  }
  while (done + 8 <= groups && done * 3 + 28 <= readable) {
    Base64EncodeStep(in + done * 3, out + done * 4);
    done += 8;
  }
  return done;
}

#define OSTREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Sixteen groups from the 48 bytes of v to their 64 characters, with byte permutes: each
// group's bytes b0 b1 b2 spread over a 32-bit word as b1 b0 b2 b1, from which one
// multishift takes the four 6-bit fields and one permute their characters.
OSTREL_AVX512 inline __m512i Base64EncodeWide(__m512i v) {
  const __m512i spread =
      _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                        0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                        0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  // Bit offsets, within each 64-bit half of two words, of the fields in character order.
  const __m512i fields = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i alphabet =
      _mm512_setr_epi32(0x44434241, 0x48474645, 0x4c4b4a49, 0x504f4e4d, 0x54535251, 0x58575655,
                        0x62615a59, 0x66656463, 0x6a696867, 0x6e6d6c6b, 0x7271706f, 0x76757473,
                        0x7a797877, 0x33323130, 0x37363534, 0x2f2b3938);
  // The zero-masking forms with every lane kept: the plain ones start from an undefined
  // register, which GCC 12 reports as maybe uninitialised.
  const __mmask64 all = ~__mmask64{0};
  const __m512i words = _mm512_maskz_permutexvar_epi8(all, spread, v);
  return _mm512_maskz_permutexvar_epi8(all, _mm512_maskz_multishift_epi64_epi8(all, fields, words),
                                       alphabet);
}

// The first bits bits set (bits at most 64).
inline std::uint64_t LowBits(std::size_t bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// The 64 bytes at at when they lie before end, read plainly (masked loads run slower when
// the data comes from memory); else only those mask selects, the others 0.
OSTREL_AVX512 inline __m512i Load64(const unsigned char* at, const unsigned char* end,
                                    std::uint64_t mask) {
  return end - at >= 64 ? _mm512_loadu_si512(at) : _mm512_maskz_loadu_epi8(mask, at);
}

// Groups of three bytes, sixteen a step; the last steps load and the last stores only
// what they cover, so nothing outside in[0, groups * 3) is read nor outside the text
// written.
OSTREL_AVX512 std::size_t Base64EncodeAvx512(const unsigned char* in, std::size_t groups,
                                             char* out) {
  std::size_t done = 0;
  // Plain loads while 64 bytes may be read (masked ones run slower when the data comes
  // from memory), then masked ones.
  for (; done + 16 <= groups && done * 3 + 64 <= groups * 3; done += 16) {
    const __m512i v = _mm512_loadu_si512(in + done * 3);
    _mm512_storeu_si512(out + done * 4, Base64EncodeWide(v));
  }
  for (; done + 16 <= groups; done += 16) {
    const __m512i v = _mm512_maskz_loadu_epi8(LowBits(48), in + done * 3);
    _mm512_storeu_si512(out + done * 4, Base64EncodeWide(v));
  }
  if (done < groups) {
    const std::size_t left = groups - done;
    const __m512i v = _mm512_maskz_loadu_epi8(LowBits(left * 3), in + done * 3);
    _mm512_mask_storeu_epi8(out + done * 4, LowBits(left * 4), Base64EncodeWide(v));
    done = groups;
  }
  return done;
}

// Whole lines, each ended by "\r\n": sixteen groups a step, the line's last step
// masked to the groups left.
OSTREL_AVX512 std::size_t Base64EncodeLinesAvx512(const unsigned char* in, std::size_t lines,
                                                  std::size_t groups_per_line, std::size_t readable,
                                                  char* out) {
  const std::size_t g = groups_per_line;
  const std::size_t line_bytes = g * 3;
  const std::size_t line_chars = g * 4 + 2;
  const std::size_t whole = g / 16 * 16;
  const std::size_t left = g - whole;
  const std::uint64_t load_mask = LowBits(left * 3);
  const std::uint64_t store_mask = LowBits(left * 4);
  const std::uint16_t crlf = '\r' | '\n' << 8;
  const unsigned char* p = in;
  char* o = out;
  const unsigned char* const end = in + readable;
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t k = 0; k < whole; k += 16) {
      _mm512_storeu_si512(o + k * 4, Base64EncodeWide(Load64(p + k * 3, end, LowBits(48))));
    }
    if (left != 0) {
      const __m512i v = Load64(p + whole * 3, end, load_mask);
      _mm512_mask_storeu_epi8(o + whole * 4, store_mask, Base64EncodeWide(v));
    }
    std::memcpy(o + g * 4, &crlf, 2);
    p += line_bytes;
    o += line_chars;
  }
  return lines;
}

// Whole lines of groups_per_line groups, each followed by "\r\n". A line's groups go in
// steps of eight; when a line holds no whole number of steps, its last step begins eight
// groups before its end and writes again, the same, what the step before it wrote; a
// line of fewer than eight groups takes one step, whose excess lands in the text after
// the line and is written over later. Lines of fewer than four groups are left to the
// scalar code, faster there.
OSTREL_AVX2 std::size_t Base64EncodeLinesAvx2(const unsigned char* in, std::size_t lines,
                                              std::size_t groups_per_line, std::size_t readable,
                                              char* out) {
  const std::size_t g = groups_per_line;
  if (g < 4) return 0;
  const std::size_t line_bytes = g * 3;
  const std::size_t line_chars = g * 4 + 2;
  const std::size_t last = g < 8 ? 0 : g - 8;  // the group where a line's last step begins
  // A step reads 28 bytes from its group; 28 bytes from a line's start also hold nine
  // groups, enough text after a short line for a step's 32 characters.
  const std::size_t reach = last * 3 + 28;
  if (readable < reach) return 0;
  const std::size_t count = std::min(lines, (readable - reach) / line_bytes + 1);
  const std::size_t doubles = g / 16;
  const bool single = g % 16 >= 8;
  const bool tail = g % 8 != 0;
  const std::uint16_t crlf = '\r' | '\n' << 8;
  const unsigned char* p = in;
  char* o = out;
  for (std::size_t line = 0; line < count; ++line) {
    std::size_t k = 0;
    for (std::size_t d = 0; d < doubles; ++d, k += 16) {
      Base64EncodeStep(p + k * 3, o + k * 4);
      Base64EncodeStep(p + k * 3 + 24, o + k * 4 + 32);
    }
    if (single) Base64EncodeStep(p + k * 3, o + k * 4);
    if (tail) Base64EncodeStep(p + last * 3, o + last * 4);
    std::memcpy(o + g * 4, &crlf, 2);
    p += line_bytes;
    o += line_chars;
  }
  return count;
}

// Byte k non-zero where character k of c is not in the alphabet.
OSTREL_AVX2 inline __m256i Base64ForeignBytes(__m256i c) {
  // Classifies each character by its two nibbles: lo & hi is zero only for alphabet
  // characters.
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask_2f);
  const __m256i lo = _mm256_shuffle_epi8(lut_lo, _mm256_and_si256(c, mask_2f));
  const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
  return _mm256_and_si256(lo, hi);
}

// Bit k set where character k of c is not in the alphabet.
OSTREL_AVX2 inline unsigned Base64Foreign(__m256i c) {
  const __m256i alphabet = _mm256_cmpeq_epi8(Base64ForeignBytes(c), _mm256_setzero_si256());
  return ~static_cast<unsigned>(_mm256_movemask_epi8(alphabet));
}

// Bit k set where character k of c is a carriage return, line feed or space.
OSTREL_AVX2 inline unsigned Base64Whitespace(__m256i c) {
  const __m256i space =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('\r')),
                                      _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\n'))),
                      _mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')));
  return static_cast<unsigned>(_mm256_movemask_epi8(space));
}

// The bytes of the eight groups of c: those of each 16-character half in the first 12
// bytes of its 16. Each group's bytes depend on its own characters only, so a group of
// alphabet characters decodes exactly whatever the other groups hold.
OSTREL_AVX2 inline __m256i Base64DecodeHalves(__m256i c) {
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(c, 4), mask_2f);
  const __m256i is_slash = _mm256_cmpeq_epi8(c, mask_2f);
  const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
  const __m256i values = _mm256_add_epi8(c, roll);
  // Four 6-bit values to three bytes: pairs to 12 bits, then to 24 bits.
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_shuffle_epi8(words, pack);
}

// Decodes the eight groups of c into 24 bytes at out (32 bytes written), as
// Base64DecodeHalves does.
OSTREL_AVX2 inline void Base64DecodeBlock(__m256i c, unsigned char* out) {
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  const __m256i bytes = _mm256_permutevar8x32_epi32(Base64DecodeHalves(c), gather);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// Text in lines: each line of the same number of alphabet characters (a multiple of 4,
// at least 32) and the same whitespace ending (up to 4 characters).
struct Base64Lines {
  std::size_t length = 0;  // 0 while no such line has been seen
  std::size_t ending_length = 0;
  std::uint32_t ending = 0;  // the ending's bytes as loaded from memory, masked
  std::uint32_t ending_mask = 0;
};

// Decodes the line at p into o; true when it has the shape of lines. Blocks from the
// line's start, the last one ending with the line: it overlaps the one before unless the
// length is a multiple of 32, and writes the same bytes there.
OSTREL_AVX2 inline bool Base64DecodeLine(const unsigned char* p, const Base64Lines& lines,
                                         unsigned char* o) {
  const std::size_t length = lines.length;
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + length - 32));
  __m256i foreign = Base64ForeignBytes(last);
  for (std::size_t k = 0; k + 32 < length; k += 32) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    foreign = _mm256_or_si256(foreign, Base64ForeignBytes(c));
    Base64DecodeBlock(c, o + k / 4 * 3);
  }
  Base64DecodeBlock(last, o + (length - 32) / 4 * 3);
  std::uint32_t ending;
  std::memcpy(&ending, p + length, 4);
  return _mm256_testz_si256(foreign, foreign) != 0 && (ending & lines.ending_mask) == lines.ending;
}

// Decodes the two lines at p and p + step into o and o + bytes, as Base64DecodeLine
// does, when the lines leave 1 to 16 characters after their whole blocks: the last 16
// characters of both lines then decode as one block, each half stored after the blocks
// of its line, over their excess.
OSTREL_AVX2 inline bool Base64DecodeLinePair(const unsigned char* p, std::size_t step,
                                             const Base64Lines& lines, unsigned char* o,
                                             std::size_t bytes) {
  const std::size_t length = lines.length;
  const std::size_t whole = length / 32 * 32;
  const std::size_t tail = length - 16;
  const __m256i tails = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + tail))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step + tail)), 1);
  __m256i foreign = Base64ForeignBytes(tails);
  const __m256i tail_bytes = Base64DecodeHalves(tails);
  for (std::size_t line = 0; line < 2; ++line) {
    const unsigned char* const q = p + line * step;
    unsigned char* const to = o + line * bytes;
    for (std::size_t k = 0; k < whole; k += 32) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k));
      foreign = _mm256_or_si256(foreign, Base64ForeignBytes(c));
      Base64DecodeBlock(c, to + k / 4 * 3);
    }
    const __m128i half =
        line == 0 ? _mm256_castsi256_si128(tail_bytes) : _mm256_extracti128_si256(tail_bytes, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + tail / 4 * 3), half);
  }
  std::uint32_t ending[2];
  std::memcpy(&ending[0], p + length, 4);
  std::memcpy(&ending[1], p + step + length, 4);
  return _mm256_testz_si256(foreign, foreign) != 0 &&
         (ending[0] & lines.ending_mask) == lines.ending &&
         (ending[1] & lines.ending_mask) == lines.ending;
}

// Decodes the lines at text + *pos while they keep the shape of lines, as long as 48
// characters remain after a line. The places of all loads and stores follow from the
// line length, not from what was loaded, so the lines go through the processor side by
// side; a line that differs is written over later, its bytes past *done.
OSTREL_AVX2 inline void Base64DecodeLines(const unsigned char* text, std::size_t n,
                                          const Base64Lines& lines, std::size_t* pos,
                                          unsigned char* out, std::size_t* done) {
  const std::size_t step = lines.length + lines.ending_length;
  const std::size_t bytes = lines.length / 4 * 3;
  // Two lines a round, then one.
  const std::size_t left = lines.length % 32;
  while (*pos + step + lines.length + 48 <= n) {
    bool both;
    if (left != 0 && left <= 16) {
      both = Base64DecodeLinePair(text + *pos, step, lines, out + *done, bytes);
    } else {
      const bool first = Base64DecodeLine(text + *pos, lines, out + *done);
      both = Base64DecodeLine(text + *pos + step, lines, out + *done + bytes) && first;
    }
    if (!both) break;
    *done += 2 * bytes;
    *pos += 2 * step;
  }
  while (*pos + lines.length + 48 <= n && Base64DecodeLine(text + *pos, lines, out + *done)) {
    *done += bytes;
    *pos += step;
  }
}

OSTREL_AVX2 std::size_t Base64DecodeAvx2(const unsigned char* text, std::size_t n,
                                         unsigned char* out, std::size_t* produced) {
  // Each round starts where a group begins and takes 32 characters: the whole groups of
  // alphabet characters before the first other one, then the run of whitespace that
  // follows them, which the scalar code would skip where a group begins. A block writes
  // 32 bytes (24 at most its own); the room given covers that while 48 characters
  // remain, as every 4 characters taken give at most 3 bytes. Once a whole line has
  // gone by, the lines that follow in its shape are taken a line at a time.
  std::size_t pos = 0;
  std::size_t done = 0;
  std::size_t line_start = 0;
  Base64Lines lines;
  while (pos + 48 <= n) {
    if (lines.length != 0) {
      Base64DecodeLines(text, n, lines, &pos, out, &done);
      lines.length = 0;  // a line of another shape, or the end: look again
      line_start = pos;
      if (pos + 48 > n) break;
    }
    // Two blocks a round while both hold only alphabet characters and 80 remain.
    while (pos + 80 <= n) {
      const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos));
      const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos + 32));
      const __m256i foreign = _mm256_or_si256(Base64ForeignBytes(c0), Base64ForeignBytes(c1));
      if (_mm256_testz_si256(foreign, foreign) == 0) break;
      Base64DecodeBlock(c0, out + done);
      Base64DecodeBlock(c1, out + done + 24);
      done += 48;
      pos += 64;
    }
    if (pos + 48 > n) break;
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos));
    const unsigned foreign = Base64Foreign(c);
    if (foreign == 0) {
      Base64DecodeBlock(c, out + done);
      done += 24;
      pos += 32;
      continue;
    }
    const std::size_t groups_end = static_cast<std::size_t>(__builtin_ctz(foreign));
    if (groups_end % 4 != 0) break;  // not where a group begins: a character of its group
    if (groups_end > 0) {
      Base64DecodeBlock(c, out + done);
      done += groups_end / 4 * 3;
    }
    const std::uint64_t space = Base64Whitespace(c) >> groups_end;
    const std::size_t skipped = static_cast<std::size_t>(__builtin_ctzll(~space));
    if (skipped == 0) {
      pos += groups_end;
      break;  // '=' or a foreign character where a group begins
    }
    const std::size_t line_end = pos + groups_end;
    pos = line_end + skipped;
    // A whole line ends here when its whitespace ends inside this block.
    if (groups_end + skipped < 32 && skipped <= 4 && line_end - line_start >= 32) {
      lines.length = line_end - line_start;
      lines.ending_length = skipped;
      lines.ending_mask =
          skipped == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * skipped)) - 1;
      std::memcpy(&lines.ending, text + line_end, 4);
      lines.ending &= lines.ending_mask;
    }
    line_start = pos;
  }
  *produced = done;
  return pos;
}

// 32 bytes to 64 upper-case hex characters, in order, as two registers.
OSTREL_AVX2 inline void HexPairs(__m256i v, __m256i* first, __m256i* second) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                          'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
  const __m256i a = _mm256_unpacklo_epi8(hi, lo);  // bytes 0-7 | 16-23
  const __m256i b = _mm256_unpackhi_epi8(hi, lo);  // bytes 8-15 | 24-31
  *first = _mm256_permute2x128_si256(a, b, 0x20);
  *second = _mm256_permute2x128_si256(a, b, 0x31);
}

OSTREL_AVX2 std::size_t HexEncodeAvx2(const unsigned char* in, std::size_t n, char* out) {
  std::size_t done = 0;
  for (; done + 32 <= n; done += 32) {
    __m256i first;
    __m256i second;
    HexPairs(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done)), &first, &second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done * 2), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done * 2 + 32), second);
  }
  return done;
}

// The shuffles that spread 16 bytes' 32 hex characters over 48 characters with
// separators: for output characters 0-15, 16-31 and 32-47, the hex character each takes
// (from hex characters 0-15, 8-23 and 16-31), or -1 for the separator; in both lanes.
struct HexSeparatedShuffles {
  __m256i take[3];
  __m256i sep[3];  // the separator where take is -1, else 0
};

OSTREL_AVX2 inline HexSeparatedShuffles MakeHexSeparatedShuffles(char seperator) {
  HexSeparatedShuffles s;
  s.take[0] = _mm256_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10, 0, 1, -1, 2, 3,
                               -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
  s.take[1] = _mm256_setr_epi8(3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10, 11, -1, 12, 13, 3, -1, 4, 5,
                               -1, 6, 7, -1, 8, 9, -1, 10, 11, -1, 12, 13);
  s.take[2] = _mm256_setr_epi8(-1, 6, 7, -1, 8, 9, -1, 10, 11, -1, 12, 13, -1, 14, 15, -1, -1, 6, 7,
                               -1, 8, 9, -1, 10, 11, -1, 12, 13, -1, 14, 15, -1);
  const __m256i sep = _mm256_set1_epi8(seperator);
  for (int i = 0; i < 3; ++i) {
    s.sep[i] = _mm256_and_si256(_mm256_cmpeq_epi8(s.take[i], _mm256_set1_epi8(-1)), sep);
  }
  return s;
}

// 32 bytes from in as "XX" and the separator each: 96 characters at out. Each lane
// makes the 48 characters of its 16 bytes; the three stores put the lanes in order.
OSTREL_AVX2 inline void HexSeparatedStep(const unsigned char* in, const HexSeparatedShuffles& s,
                                         char* out) {
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                          'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i hi = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
  const __m256i h0 = _mm256_unpacklo_epi8(hi, lo);   // each lane: its characters 0-15
  const __m256i h2 = _mm256_unpackhi_epi8(hi, lo);   // 16-31
  const __m256i h1 = _mm256_alignr_epi8(h2, h0, 8);  // 8-23
  const __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(h0, s.take[0]), s.sep[0]);
  const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(h1, s.take[1]), s.sep[1]);
  const __m256i c = _mm256_or_si256(_mm256_shuffle_epi8(h2, s.take[2]), s.sep[2]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(c, a, 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(b, c, 0x31));
}

// Lines of per_line bytes in steps of 32; a line that holds no whole number of steps
// ends with a step that begins 32 bytes before its end (writing again, the same, what
// the step before wrote), and a line of fewer than 32 bytes takes one step whose excess
// lands in the text after it. The separator after a line's last byte becomes "\r" and
// "\n" follows. Lines of fewer than 8 bytes are left to the scalar code.
OSTREL_AVX2 std::size_t HexEncodeSeparatedLinesAvx2(const unsigned char* in, std::size_t n,
                                                    std::size_t per_line, char seperator,
                                                    char* out) {
  if (per_line < 8) return 0;
  const HexSeparatedShuffles shuffles = MakeHexSeparatedShuffles(seperator);
  const std::size_t line_chars = per_line * 3 + 1;
  const std::size_t last = per_line < 32 ? 0 : per_line - 32;
  // Bytes needed from a line's start: its step's 32 and one more, so that another line
  // follows and a short line's 96 characters stay inside the text.
  const std::size_t reach = last + 33;
  std::size_t done = 0;
  while (done * per_line + reach <= n) {
    const unsigned char* const p = in + done * per_line;
    char* const o = out + done * line_chars;
    std::size_t k = 0;
    for (; k + 32 <= per_line; k += 32) HexSeparatedStep(p + k, shuffles, o + k * 3);
    if (k < per_line) HexSeparatedStep(p + last, shuffles, o + last * 3);
    o[per_line * 3 - 1] = '\r';
    o[per_line * 3] = '\n';
    ++done;
  }
  return done;
}

// The permutes that make "XX" and the separator of each of 21 bytes: output character
// j shows the high (j % 3 == 0) or low (j % 3 == 1) nibble of byte j / 3, or is the
// separator (j % 3 == 2).
struct HexSeparatedWide {
  __m512i take;       // per character: byte j / 3 of the high (0-63) or low (64-127) nibbles
  __m512i digits;     // the 16 digits, four times
  __m512i separator;  // the separator everywhere
  __mmask64 where;    // the separators' places
};

// Per output character j: j / 3 (high nibbles) or 64 + j / 3 (low), as described above.
alignas(64) constexpr unsigned char kHexSeparatedTake[64] = {
    0,  64, 0,  1,  65, 1,  2,  66, 2,  3,  67, 3,  4,  68, 4,  5,  69, 5,  6,  70, 6,  7,
    71, 7,  8,  72, 8,  9,  73, 9,  10, 74, 10, 11, 75, 11, 12, 76, 12, 13, 77, 13, 14, 78,
    14, 15, 79, 15, 16, 80, 16, 17, 81, 17, 18, 82, 18, 19, 83, 19, 20, 84, 20, 21};

constexpr char kHexDigits4[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

OSTREL_AVX512 inline HexSeparatedWide MakeHexSeparatedWide(char seperator) {
  HexSeparatedWide w;
  w.take = _mm512_load_si512(kHexSeparatedTake);
  w.digits = _mm512_loadu_si512(kHexDigits4);
  w.separator = _mm512_set1_epi8(seperator);
  w.where = 0x4924924924924924u;  // bits 2, 5, 8, ...: j % 3 == 2
  return w;
}

// The k <= 21 bytes at in as "XX" and the separator each: 3 * k characters at out.
// Nothing at or past end is read; with room (64 characters writable at out) all 64 are stored, the
// excess landing in text written later, as a masked store is slower; else nothing else
// is written.
OSTREL_AVX512 inline void HexSeparatedChunk(const unsigned char* in, std::size_t k,
                                            const HexSeparatedWide& w, bool room,
                                            const unsigned char* end, char* out) {
  const __m512i v = Load64(in, end, LowBits(k));
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble);
  const __m512i lo = _mm512_and_si512(v, nibble);
  const __mmask64 all = ~__mmask64{0};
  const __m512i nibbles = _mm512_maskz_permutex2var_epi8(all, hi, w.take, lo);
  const __m512i chars = _mm512_maskz_permutexvar_epi8(all, nibbles, w.digits);
  const __m512i text = _mm512_mask_blend_epi8(w.where, chars, w.separator);
  if (room) {
    _mm512_storeu_si512(out, text);
  } else {
    _mm512_mask_storeu_epi8(out, LowBits(k * 3), text);
  }
}

// 32 bytes a step to 64 upper-case hex characters: each byte widened to 16 bits holds
// its high nibble in the first byte and its low one in the second, and one permute
// turns nibbles into digits.
OSTREL_AVX512 std::size_t HexEncodeAvx512(const unsigned char* in, std::size_t n, char* out) {
  const __m512i digits = _mm512_loadu_si512(kHexDigits4);
  const __m512i nibble = _mm512_set1_epi16(0x0F);
  const __mmask64 all = ~__mmask64{0};
  std::size_t done = 0;
  for (; done + 32 <= n; done += 32) {
    const __m512i v =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done)));
    const __m512i pairs =
        _mm512_or_si512(_mm512_srli_epi16(v, 4), _mm512_slli_epi16(_mm512_and_si512(v, nibble), 8));
    _mm512_storeu_si512(out + done * 2, _mm512_maskz_permutexvar_epi8(all, pairs, digits));
  }
  return done;
}

// Lines of per_line bytes, 21 bytes a chunk, every line but the last of in[0, n); the
// separator after a line's last byte becomes "\r", and "\n" follows.
OSTREL_AVX512 std::size_t HexEncodeSeparatedLinesAvx512(const unsigned char* in, std::size_t n,
                                                        std::size_t per_line, char seperator,
                                                        char* out) {
  const HexSeparatedWide w = MakeHexSeparatedWide(seperator);
  const std::size_t lines = (n - 1) / per_line;  // each followed by at least one byte
  const std::size_t line_chars = per_line * 3 + 1;
  const unsigned char* p = in;
  char* o = out;
  // The text from the byte at position b on holds at least 3 * (n - b) - 1 characters.
  const auto room = [&](const unsigned char* at) { return (in + n - at) * 3 >= 65; };
  for (std::size_t line = 0; line < lines; ++line) {
    std::size_t k = 0;
    for (; k + 21 <= per_line; k += 21) {
      HexSeparatedChunk(p + k, 21, w, room(p + k), in + n, o + k * 3);
    }
    if (k < per_line) HexSeparatedChunk(p + k, per_line - k, w, room(p + k), in + n, o + k * 3);
    o[per_line * 3 - 1] = '\r';
    o[per_line * 3] = '\n';
    p += per_line;
    o += line_chars;
  }
  return lines;
}

// 21 bytes a chunk while more than 21 are left (each byte then followed by another).
OSTREL_AVX512 std::size_t HexEncodeSeparatedAvx512(const unsigned char* in, std::size_t n,
                                                   char seperator, char* out) {
  if (n <= 21) return 0;
  const HexSeparatedWide w = MakeHexSeparatedWide(seperator);
  std::size_t done = 0;
  for (; done + 21 < n; done += 21) {
    HexSeparatedChunk(in + done, 21, w, (n - done) * 3 >= 65, in + n, out + done * 3);
  }
  return done;
}

OSTREL_AVX2 std::size_t HexEncodeSeparatedAvx2(const unsigned char* in, std::size_t n,
                                               char seperator, char* out) {
  // 32 bytes a step while more than 32 are left: the last byte of a step is always
  // followed by another, so its separator belongs.
  const HexSeparatedShuffles shuffles = MakeHexSeparatedShuffles(seperator);
  std::size_t done = 0;
  for (; done + 32 < n; done += 32) HexSeparatedStep(in + done, shuffles, out + done * 3);
  // Then one lane's worth, 16 bytes to 48 characters, while more than 16 are left.
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i take0 = _mm256_castsi256_si128(shuffles.take[0]);
  const __m128i take1 = _mm256_castsi256_si128(shuffles.take[1]);
  const __m128i take2 = _mm256_castsi256_si128(shuffles.take[2]);
  const __m128i sep0 = _mm256_castsi256_si128(shuffles.sep[0]);
  const __m128i sep1 = _mm256_castsi256_si128(shuffles.sep[1]);
  const __m128i sep2 = _mm256_castsi256_si128(shuffles.sep[2]);
  for (; done + 16 < n; done += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i h0 = _mm_unpacklo_epi8(hi, lo);   // characters 0-15
    const __m128i h2 = _mm_unpackhi_epi8(hi, lo);   // characters 16-31
    const __m128i h1 = _mm_alignr_epi8(h2, h0, 8);  // characters 8-23
    char* o = out + done * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                     _mm_or_si128(_mm_shuffle_epi8(h0, take0), sep0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16),
                     _mm_or_si128(_mm_shuffle_epi8(h1, take1), sep1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32),
                     _mm_or_si128(_mm_shuffle_epi8(h2, take2), sep2));
  }
  return done;
}

// Hex digit values of 32 characters, or false when one is not a hex digit.
OSTREL_AVX2 inline bool HexValues(__m256i c, __m256i* values) {
  const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  if (_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_letter)) != -1) return false;
  *values = _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), digit, is_digit);
  return true;
}

OSTREL_AVX2 std::size_t HexDecodeAvx2(const unsigned char* text, std::size_t n,
                                      unsigned char* out) {
  std::size_t pos = 0;
  const __m256i weights = _mm256_set1_epi16(0x0110);  // high nibble x16, low x1
  for (; pos + 64 <= n; pos += 64) {
    __m256i a;
    __m256i b;
    if (!HexValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos)), &a) ||
        !HexValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + pos + 32)), &b)) {
      break;
    }
    const __m256i packed =
        _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + pos / 2),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return pos;
}
#endif  // OSTREL_HAVE_AVX2_KERNELS

}  // namespace

bool VectorEnabled() { return VectorFlag().load(std::memory_order_relaxed); }

void SetVectorEnabled(bool enabled) {
  VectorFlag().store(enabled && CpuHasAvx2(), std::memory_order_relaxed);
}

void SetWideVectorEnabled(bool enabled) {
  WideFlag().store(enabled && CpuHasAvx512Vbmi(), std::memory_order_relaxed);
}

bool WideVectorEnabled() { return WideEnabled(); }

std::size_t Base64EncodeBulk(const unsigned char* in, std::size_t groups, std::size_t readable,
                             char* out) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  if (WideEnabled()) return Base64EncodeAvx512(in, groups, out);
  if (VectorEnabled()) return Base64EncodeAvx2(in, groups, readable, out);
#endif
  (void)in, (void)groups, (void)readable, (void)out;
  return 0;
}

std::size_t Base64EncodeLinesBulk(const unsigned char* in, std::size_t lines,
                                  std::size_t groups_per_line, std::size_t readable, char* out) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  if (WideEnabled()) return Base64EncodeLinesAvx512(in, lines, groups_per_line, readable, out);
  if (VectorEnabled()) return Base64EncodeLinesAvx2(in, lines, groups_per_line, readable, out);
#endif
  (void)in, (void)lines, (void)groups_per_line, (void)readable, (void)out;
  return 0;
}

std::size_t Base64DecodeBulk(const unsigned char* text, std::size_t n, unsigned char* out,
                             std::size_t* produced) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  if (VectorEnabled()) return Base64DecodeAvx2(text, n, out, produced);
#endif
  (void)text, (void)n, (void)out;
  *produced = 0;
  return 0;
}

std::size_t HexEncodeBulk(const unsigned char* in, std::size_t n, char* out) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  if (WideEnabled()) return HexEncodeAvx512(in, n, out);
  if (VectorEnabled()) return HexEncodeAvx2(in, n, out);
#endif
  (void)in, (void)n, (void)out;
  return 0;
}

std::size_t HexEncodeSeparatedBulk(const unsigned char* in, std::size_t n, char seperator,
                                   char* out) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  if (WideEnabled()) {
    const std::size_t done = HexEncodeSeparatedAvx512(in, n, seperator, out);
    return done + HexEncodeSeparatedAvx2(in + done, n - done, seperator, out + done * 3);
  }
  if (VectorEnabled()) return HexEncodeSeparatedAvx2(in, n, seperator, out);
#endif
  (void)in, (void)n, (void)seperator, (void)out;
  return 0;
}

std::size_t HexEncodeSeparatedLinesBulk(const unsigned char* in, std::size_t n,
                                        std::size_t per_line, char seperator, char* out) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  // Lines of fewer than 4 bytes go faster through the scalar code.
  if (WideEnabled() && n > 0 && per_line >= 4) {
    return HexEncodeSeparatedLinesAvx512(in, n, per_line, seperator, out);
  }
  if (VectorEnabled()) return HexEncodeSeparatedLinesAvx2(in, n, per_line, seperator, out);
#endif
  (void)in, (void)n, (void)per_line, (void)seperator, (void)out;
  return 0;
}

std::size_t HexDecodeBulk(const unsigned char* text, std::size_t n, unsigned char* out) {
#ifdef OSTREL_HAVE_AVX2_KERNELS
  if (VectorEnabled()) return HexDecodeAvx2(text, n, out);
#endif
  (void)text, (void)n, (void)out;
  return 0;
}

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK
