// PEM armour: blocks, and their bodies decoded by the library's Base64 codec.

#include "openssl/pem_armour.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "OstrelSDK/Common/Coding.h"
#include "coding/base64_kernels.h"
#include "openssl/der_reader.h"
#include "openssl/openssl_support.h"
#include "openssl/shown_text.h"
#include "openssl/thread_group.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::Coding;
using OstrelSDK::Common::ExceptionItem;

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
// A UTF-8 byte order mark, which editors put before the text and OpenSSL's PEM reader
// passes over at the start of the text it searches.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Text handed to the codec at a time: small enough to stay in cache, large enough that
// the per-call cost does not show.
constexpr std::size_t kChunk = std::size_t{256} * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The end of the line that starts at or before from: the index of its '\n', or size.
std::size_t LineEnd(std::string_view text, std::size_t from) {
  const std::size_t at = text.find('\n', from);
  return at == std::string_view::npos ? text.size() : at;
}

// True when the line [from, line_end) is marker + label + "-----", then blanks only.
bool IsMarkerLine(std::string_view text, std::size_t from, std::string_view marker,
                  std::string_view label) {
  const std::size_t line_end = LineEnd(text, from);
  std::string_view line = text.substr(from, line_end - from);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line.size() == marker.size() + label.size() + kDashes.size() &&
         line.compare(0, marker.size(), marker) == 0 &&
         line.compare(marker.size(), label.size(), label) == 0 &&
         line.compare(marker.size() + label.size(), kDashes.size(), kDashes) == 0;
}

// The next BEGIN line at or after from: its start, with its label and where the body
// begins; npos when there is none. A byte order mark may stand before it at from.
std::size_t FindBeginLine(std::string_view text, std::size_t from, std::string& label,
                          std::size_t& body) {
  const bool mark = text.compare(from, kByteOrderMark.size(), kByteOrderMark) == 0;
  for (std::size_t at = text.find(kBegin, from); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    if (at != 0 && text[at - 1] != '\n' && !(mark && at == from + kByteOrderMark.size())) {
      continue;
    }
    const std::size_t line_end = LineEnd(text, at);
    const std::size_t name = at + kBegin.size();
    const std::size_t dashes = text.find(kDashes, name);
    if (dashes == std::string_view::npos || dashes >= line_end) continue;
    label.assign(text.substr(name, dashes - name));
    if (!IsMarkerLine(text, at, kBegin, label)) continue;
    body = line_end == text.size() ? line_end : line_end + 1;
    return at;
  }
  return std::string_view::npos;
}

// Counts of each kind of character in a body, taken in one pass.
struct BodyCounts {
  std::size_t lf = 0;
  std::size_t cr = 0;
  std::size_t blank = 0;  // space and tab
  std::size_t pad = 0;    // '='
  bool bad = false;       // anything else outside the alphabet
  std::size_t line = 0;   // UniformLineLength of the body, once it is checked
};

inline unsigned char IsAlphabet(unsigned char c) {
  const unsigned char letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
  const unsigned char digit = static_cast<unsigned char>(c - '0') < 10;
  return letter | digit | static_cast<unsigned char>(c == '+') |
         static_cast<unsigned char>(c == '/');
}

void CountScalar(const unsigned char* p, std::size_t n, BodyCounts& counts) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    counts.lf += c == '\n' ? 1 : 0;
    counts.cr += c == '\r' ? 1 : 0;
    counts.blank += c == ' ' || c == '\t' ? 1 : 0;
    counts.pad += c == '=' ? 1 : 0;
    counts.bad = counts.bad || (IsAlphabet(c) == 0 && c != '\n' && c != '\r' && c != ' ' &&
                                c != '\t' && c != '=');
  }
}

#ifdef __SSE2__
// Lanes of v (as unsigned octets) in [low, low + count).
inline __m128i InRange(__m128i v, char low, char count) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(low)), bias);
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(count - 0x80)));
}

inline __m128i Lanes(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// The sum of the octets of counts (each lane at most 255).
inline std::size_t SumOctets(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#endif

BodyCounts CountBody(const unsigned char* p, std::size_t n) {
  BodyCounts counts;
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen characters at a time; per-lane counters (compare results are -1) are summed
  // every 255 steps, before a lane could overflow.
  while (n - i >= 16) {
    __m128i lf = _mm_setzero_si128();
    __m128i cr = _mm_setzero_si128();
    __m128i blank = _mm_setzero_si128();
    __m128i pad = _mm_setzero_si128();
    __m128i bad = _mm_setzero_si128();
    for (int step = 0; step < 255 && n - i >= 16; ++step, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i is_lf = Lanes(v, '\n');
      const __m128i is_cr = Lanes(v, '\r');
      const __m128i is_blank = _mm_or_si128(Lanes(v, ' '), Lanes(v, '\t'));
      const __m128i is_pad = Lanes(v, '=');
      const __m128i letter = InRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
      const __m128i digit = InRange(v, '0', 10);
      const __m128i sign = _mm_or_si128(Lanes(v, '+'), Lanes(v, '/'));
      const __m128i good =
          _mm_or_si128(_mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(sign, is_pad)),
                       _mm_or_si128(_mm_or_si128(is_lf, is_cr), is_blank));
      lf = _mm_sub_epi8(lf, is_lf);
      cr = _mm_sub_epi8(cr, is_cr);
      blank = _mm_sub_epi8(blank, is_blank);
      pad = _mm_sub_epi8(pad, is_pad);
      bad = _mm_or_si128(bad, _mm_xor_si128(good, _mm_set1_epi8(-1)));
    }
    counts.lf += SumOctets(lf);
    counts.cr += SumOctets(cr);
    counts.blank += SumOctets(blank);
    counts.pad += SumOctets(pad);
    counts.bad = counts.bad || _mm_movemask_epi8(bad) != 0;
  }
#endif
  CountScalar(p + i, n - i, counts);
  return counts;
}

// CountBody of a large body, its parts counted side by side.
BodyCounts CountBodyOnThreads(const unsigned char* p, std::size_t n) {
  const std::size_t threads = ThreadsFor(n, std::size_t{4} << 20);
  if (threads <= 1) return CountBody(p, n);
  std::vector<BodyCounts> parts(threads);
  RunOnThreads(threads, [&](std::size_t i) {
    const std::size_t from = n / threads * i;
    const std::size_t to = i + 1 == threads ? n : n / threads * (i + 1);
    parts[i] = CountBody(p + from, to - from);
  });
  BodyCounts counts;
  for (const BodyCounts& part : parts) {
    counts.lf += part.lf;
    counts.cr += part.cr;
    counts.blank += part.blank;
    counts.pad += part.pad;
    counts.bad = counts.bad || part.bad;
  }
  return counts;
}

bool IsBodySpace(unsigned char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// 1-based line number of offset in text.
std::size_t LineOf(std::string_view text, std::size_t offset) {
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
}

[[noreturn]] void BadBody(const ExceptionItem& item, std::string_view text, std::size_t at,
                          const std::string& what) {
  throw FormatError(item, "PEM body: " + what + " at line " + std::to_string(LineOf(text, at)));
}

// The line length when the body is lines of one length (a multiple of four), each ended
// alike by LF or CRLF, the last one possibly shorter: then every line break falls where a
// Base64 group begins and the codec can take the lines as they are. 0 otherwise.
std::size_t UniformLineLength(const unsigned char* p, std::size_t n, const BodyCounts& counts) {
  if (counts.blank != 0 || counts.lf == 0 || (counts.cr != 0 && counts.cr != counts.lf) ||
      p[n - 1] != '\n') {
    return 0;
  }
  const std::size_t crlf = counts.cr != 0 ? 1 : 0;
  const auto* first_lf = static_cast<const unsigned char*>(std::memchr(p, '\n', n));
  const auto first = static_cast<std::size_t>(first_lf - p);
  if (first < crlf + 4) return 0;
  const std::size_t length = first - crlf;
  if (length % 4 != 0) return 0;
  const std::size_t stride = length + 1 + crlf;
  const std::size_t full = counts.lf - 1;  // every line but the last has the full length
  if (full > (n - 1) / stride) return 0;
  // The breaks of many lines looked at side by side.
  const std::size_t threads = ThreadsFor(n, std::size_t{8} << 20);
  std::vector<char> broken(threads, 0);
  RunOnThreads(threads, [&](std::size_t i) {
    for (std::size_t k = full * i / threads; k < full * (i + 1) / threads; ++k) {
      const unsigned char* line_end = p + k * stride + length;
      if (line_end[crlf] != '\n' || (crlf != 0 && line_end[0] != '\r')) {
        broken[i] = 1;
        return;
      }
    }
  });
  if (std::find(broken.begin(), broken.end(), 1) != broken.end()) return 0;
  // The last line: what is left, with its own break; no other breaks exist (the counts).
  const std::size_t last_start = full * stride;
  if (last_start + 1 + crlf > n) return 0;
  const std::size_t last = n - last_start - 1 - crlf;
  if (last > length || last % 4 != 0 || (crlf != 0 && p[n - 2] != '\r')) return 0;
  return length;
}

// Where the first line of the body after its first that is empty or blanks only begins,
// or npos: OpenSSL's reader ends the Base64 text at such a line (a first one ends the
// empty list of header lines), so the block is broken there.
std::size_t BlankLine(const unsigned char* p, std::size_t n, const BodyCounts& counts) {
  if (counts.line != 0) {
    // Lines of one length: only the last can be empty.
    const std::size_t crlf = counts.cr != 0 ? 1 : 0;
    return counts.lf > 1 && p[n - 2 - crlf] == '\n' ? n - 1 - crlf : std::string_view::npos;
  }
  bool first = true;
  bool blank = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') {
      if (blank && !first) return start;
      first = false;
      blank = true;
      start = i + 1;
    } else if (!IsBlank(static_cast<char>(p[i]))) {
      blank = false;
    }
  }
  return std::string_view::npos;
}

// Decodes chunk to out; returns the end of what it wrote.
unsigned char* DecodeChunk(const std::string& chunk, std::vector<unsigned char>& piece,
                           unsigned char* out) {
  Coding::BASE64.Decode(chunk, piece);
  std::memcpy(out, piece.data(), piece.size());
  return out + piece.size();
}

// Checks a block's body; returns the size of the DER it codes.
std::size_t CheckBody(const unsigned char* bytes, std::size_t size, const PemBlock& block,
                      BodyCounts& counts, const ExceptionItem& item) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const unsigned char* p = bytes + block.body;
  const std::size_t n = block.body_end - block.body;
  // Header lines ("Proc-Type: 4,ENCRYPTED" then "DEK-Info: ...") come first, if at all.
  const std::size_t first_line = LineEnd(text, block.body);
  if (text.substr(block.body, first_line - block.body).find(':') != std::string_view::npos) {
    throw FormatError(item, "PEM block " + QuotedLabel(block.label) +
                                " has header lines (encrypted PEM), which are not supported");
  }
  counts = CountBodyOnThreads(p, n);
  counts.line = n == 0 ? 0 : UniformLineLength(p, n, counts);
  if (counts.bad) {
    std::size_t at = 0;
    while (IsAlphabet(p[at]) != 0 || IsBodySpace(p[at]) || p[at] == '=') ++at;
    const unsigned char c = p[at];
    BadBody(item, text, block.body + at,
            c >= 0x21 && c < 0x7F
                ? std::string("character '") + static_cast<char>(c) + "' is not Base64"
                : "byte " + std::to_string(c) + " is not Base64");
  }
  const std::size_t blank_line = BlankLine(p, n, counts);
  if (blank_line != std::string_view::npos) {
    BadBody(item, text, block.body + blank_line, "an empty line inside the Base64 text");
  }
  const std::size_t data = n - counts.lf - counts.cr - counts.blank;
  if (data == 0) throw FormatError(item, "PEM block " + QuotedLabel(block.label) + " is empty");
  if (counts.pad != 0) {
    const auto* first = static_cast<const unsigned char*>(std::memchr(p, '=', n));
    for (const unsigned char* q = first; q < p + n; ++q) {
      if (*q != '=' && !IsBodySpace(*q)) {
        BadBody(item, text, block.body + static_cast<std::size_t>(q - p),
                "data after the '=' padding");
      }
    }
    if (counts.pad > 2) {
      BadBody(item, text, block.body + static_cast<std::size_t>(first - p), "too much padding");
    }
  }
  if (data % 4 != 0) {
    BadBody(item, text, block.body_end, "the Base64 text ends inside a group");
  }
  return data / 4 * 3 - counts.pad;
}

// Decodes the checked body to out, which may be bytes' own buffer at or before the body:
// each chunk is copied out before its bytes are written, and writing stays behind reading.
// Returns the end of what it wrote.
unsigned char* DecodeBody(const unsigned char* bytes, const PemBlock& block,
                          const BodyCounts& counts, unsigned char* out) {
  const unsigned char* p = bytes + block.body;
  const std::size_t n = block.body_end - block.body;
  std::string chunk;
  std::vector<unsigned char> piece;
  const std::size_t line = counts.line;
  if (line != 0) {
    // Whole lines at a time, breaks and all: the codec skips a break where a group begins.
    const std::size_t stride = line + 1 + (counts.cr != 0 ? 1 : 0);
    const std::size_t step = std::max<std::size_t>(1, kChunk / stride) * stride;
    for (std::size_t at = 0; at < n; at += step) {
      chunk.assign(reinterpret_cast<const char*>(p + at), std::min(step, n - at));
      out = DecodeChunk(chunk, piece, out);
    }
    return out;
  }
  // Breaks or blanks inside groups: the characters alone, a multiple of four per chunk.
  chunk.reserve(kChunk);
  for (std::size_t at = 0; at < n; ++at) {
    if (IsBodySpace(p[at])) continue;
    chunk.push_back(static_cast<char>(p[at]));
    if (chunk.size() == kChunk) {
      out = DecodeChunk(chunk, piece, out);
      chunk.clear();
    }
  }
  return chunk.empty() ? out : DecodeChunk(chunk, piece, out);
}

}  // namespace

bool LooksLikePem(const unsigned char* bytes, std::size_t size) {
  const unsigned char* at = bytes;
  der::Tlv item;
  if (der::ReadTlv(at, bytes + size, item) && at == bytes + size) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::string label;
  std::size_t body = 0;
  return FindBeginLine(text, 0, label, body) != std::string_view::npos;
}

bool LooksLikePem(const std::vector<unsigned char>& bytes) {
  return LooksLikePem(bytes.data(), bytes.size());
}

std::vector<PemBlock> FindPemBlocks(const std::vector<unsigned char>& bytes,
                                    const ExceptionItem& item) {
  return FindPemBlocks(bytes.data(), bytes.size(), item);
}

std::vector<PemBlock> FindPemBlocks(const unsigned char* bytes, std::size_t size,
                                    const ExceptionItem& item) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::vector<PemBlock> blocks;
  PemBlock block;
  std::size_t from = 0;
  while ((block.begin = FindBeginLine(text, from, block.label, block.body)) !=
         std::string_view::npos) {
    // A Base64 body holds no '-': the first one after the BEGIN line starts the END
    // line, unless the body is broken; then the END line is looked for by its text.
    std::size_t end_line = text.find('-', block.body);
    if (end_line == std::string_view::npos || (end_line != 0 && text[end_line - 1] != '\n') ||
        !IsMarkerLine(text, end_line, kEnd, block.label)) {
      const std::string marker = std::string(kEnd) + block.label + std::string(kDashes);
      end_line = text.find(marker, block.body);
      while (end_line != std::string_view::npos &&
             ((end_line != 0 && text[end_line - 1] != '\n') ||
              !IsMarkerLine(text, end_line, kEnd, block.label))) {
        end_line = text.find(marker, end_line + 1);
      }
      if (end_line == std::string_view::npos) {
        throw FormatError(item, "PEM block " + QuotedLabel(block.label) + " has no END line");
      }
    }
    block.body_end = end_line;
    const std::size_t line_end = LineEnd(text, end_line);
    block.end = line_end == text.size() ? line_end : line_end + 1;
    blocks.push_back(block);
    from = block.end;
  }
  return blocks;
}

void DecodePemBody(const std::vector<unsigned char>& bytes, const PemBlock& block,
                   std::vector<unsigned char>& der, const ExceptionItem& item) {
  der.clear();
  BodyCounts counts;
  const std::size_t size = CheckBody(bytes.data(), bytes.size(), block, counts, item);
  der.resize(size);
  if (DecodeBody(bytes.data(), block, counts, der.data()) != der.data() + size) {
    der.clear();
    throw FormatError(item, "PEM block " + QuotedLabel(block.label) + " does not decode");
  }
}

std::size_t DecodePemBodyInPlace(unsigned char* bytes, std::size_t size, const PemBlock& block,
                                 const ExceptionItem& item) {
  BodyCounts counts;
  const std::size_t der_size = CheckBody(bytes, size, block, counts, item);
  if (DecodeBody(bytes, block, counts, bytes) != bytes + der_size) {
    throw FormatError(item, "PEM block " + QuotedLabel(block.label) + " does not decode");
  }
  return der_size;
}

void DecodePemBodyInPlace(std::vector<unsigned char>& bytes, const PemBlock& block,
                          const ExceptionItem& item) {
  bytes.resize(DecodePemBodyInPlace(bytes.data(), bytes.size(), block, item));
}

PemBodyDecoder::PemBodyDecoder(const unsigned char* text, std::size_t size, const PemBlock& block,
                               const ExceptionItem& item)
    : text_(text), block_(block) {
  BodyCounts counts;
  der_size_ = CheckBody(text, size, block, counts, item);
  line_ = counts.line;
  stride_ = line_ + 1 + (counts.cr != 0 ? 1 : 0);
  groups_ = (der_size_ + 2) / 3;
}

std::size_t PemBodyDecoder::GroupAt(std::size_t g) const {
  if (g >= groups_) return block_.body_end;
  const std::size_t c = 4 * g;
  return block_.body + c / line_ * stride_ + c % line_;
}

void PemBodyDecoder::Prepare(Scratch& scratch) const {
  // A chunk's text: kChunk characters of Base64 and the breaks of its lines (at most two
  // for every four characters).
  const std::size_t room = OstrelSDK::Common::internal::Base64DecodeRoom(2 * kChunk + stride_);
  scratch.der.reserve(room);
}

void PemBodyDecoder::Decode(std::size_t from, std::size_t count, unsigned char* out,
                            Scratch& scratch) const {
  // Groups a chunk at a time, each chunk's text and DER small enough to stay in cache.
  constexpr std::size_t kGroups = kChunk / 4;
  while (count > 0) {
    const std::size_t first = from / 3;
    const std::size_t last = std::min((from + count + 2) / 3, first + kGroups);
    const std::size_t begin = GroupAt(first);
    const std::size_t size = GroupAt(last) - begin;
    // Straight from the text: the body was checked, so the kernel takes it as it is.
    const std::size_t room = OstrelSDK::Common::internal::Base64DecodeRoom(size);
    if (scratch.der.size() < room) scratch.der.resize(room);
    const std::size_t produced =
        OstrelSDK::Common::internal::Base64Decode(text_ + begin, size, scratch.der.data());
    const std::size_t skip = from - first * 3;
    if (produced <= skip) throw std::logic_error("PEM body decodes short");
    const std::size_t take = std::min(count, produced - skip);
    std::memcpy(out, scratch.der.data() + skip, take);
    out += take;
    from += take;
    count -= take;
  }
}

std::string EncodePemText(const std::vector<unsigned char>& der, const std::string& label) {
  const std::string base64 = Coding::BASE64.Encode(der);
  std::string text;
  text.reserve(base64.size() + base64.size() / 64 + 2 * label.size() + 40);
  text.append(kBegin).append(label).append(kDashes).push_back('\n');
  for (std::size_t at = 0; at < base64.size(); at += 64) {
    text.append(base64, at, 64).push_back('\n');
  }
  text.append(kEnd).append(label).append(kDashes).push_back('\n');
  return text;
}

}  // namespace ostrel
