// PEM armour: blocks, and their bodies decoded by the library's Base64 codec.

#include "openssl/pem_armour.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "OstrelSDK/Common/Coding.h"
#include "openssl/der_reader.h"
#include "openssl/openssl_support.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::Coding;
using OstrelSDK::Common::ExceptionItem;

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Text handed to the codec at a time: small enough to stay in cache, large enough that
// the per-call cost does not show.
constexpr std::size_t kChunk = 256 * 1024;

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
// begins; npos when there is none.
std::size_t FindBeginLine(std::string_view text, std::size_t from, std::string& label,
                          std::size_t& body) {
  for (std::size_t at = text.find(kBegin, from); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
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

// Counts of each kind of character in a body, taken in one pass the compiler can
// vectorise (fixed-size blocks, no branches).
struct BodyCounts {
  std::size_t lf = 0;
  std::size_t cr = 0;
  std::size_t blank = 0;  // space and tab
  std::size_t pad = 0;    // '='
  bool bad = false;       // anything else outside the alphabet
};

inline unsigned char IsAlphabet(unsigned char c) {
  const unsigned char letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
  const unsigned char digit = static_cast<unsigned char>(c - '0') < 10;
  return letter | digit | static_cast<unsigned char>(c == '+') |
         static_cast<unsigned char>(c == '/');
}

template <std::size_t kBlock>
void CountBlock(const unsigned char* p, std::size_t n, BodyCounts& counts) {
  // Per-block counters fit a byte; they are folded into the totals after each block.
  unsigned char lf = 0;
  unsigned char cr = 0;
  unsigned char blank = 0;
  unsigned char pad = 0;
  unsigned char bad = 0;
  for (std::size_t i = 0; i < (kBlock != 0 ? kBlock : n); ++i) {
    const unsigned char c = p[i];
    const unsigned char is_lf = c == '\n';
    const unsigned char is_cr = c == '\r';
    const unsigned char is_blank = static_cast<unsigned char>(c == ' ') |
                                   static_cast<unsigned char>(c == '\t');
    const unsigned char is_pad = c == '=';
    lf = static_cast<unsigned char>(lf + is_lf);
    cr = static_cast<unsigned char>(cr + is_cr);
    blank = static_cast<unsigned char>(blank + is_blank);
    pad = static_cast<unsigned char>(pad + is_pad);
    bad |= static_cast<unsigned char>(
        (IsAlphabet(c) | is_lf | is_cr | is_blank | is_pad) ^ 1);
  }
  counts.lf += lf;
  counts.cr += cr;
  counts.blank += blank;
  counts.pad += pad;
  counts.bad = counts.bad || bad != 0;
}

BodyCounts CountBody(const unsigned char* p, std::size_t n) {
  constexpr std::size_t kBlock = 128;
  BodyCounts counts;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) CountBlock<kBlock>(p + i, kBlock, counts);
  CountBlock<0>(p + i, n - i, counts);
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
  for (std::size_t k = 0; k < full; ++k) {
    const unsigned char* line_end = p + k * stride + length;
    if (line_end[crlf] != '\n' || (crlf != 0 && line_end[0] != '\r')) return 0;
  }
  // The last line: what is left, with its own break; no other breaks exist (the counts).
  const std::size_t last_start = full * stride;
  if (last_start + 1 + crlf > n) return 0;
  const std::size_t last = n - last_start - 1 - crlf;
  if (last > length || last % 4 != 0 || (crlf != 0 && p[n - 2] != '\r')) return 0;
  return length;
}

void AppendDecoded(const std::string& chunk, std::vector<unsigned char>& piece,
                   std::vector<unsigned char>& der) {
  Coding::BASE64.Decode(chunk, piece);
  der.insert(der.end(), piece.begin(), piece.end());
}

}  // namespace

bool LooksLikePem(const std::vector<unsigned char>& bytes) {
  const unsigned char* at = bytes.data();
  der::Tlv item;
  if (der::ReadTlv(at, bytes.data() + bytes.size(), item) && at == bytes.data() + bytes.size()) {
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string label;
  std::size_t body = 0;
  return FindBeginLine(text, 0, label, body) != std::string_view::npos;
}

std::vector<PemBlock> FindPemBlocks(const std::vector<unsigned char>& bytes,
                                    const ExceptionItem& item) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<PemBlock> blocks;
  PemBlock block;
  std::size_t from = 0;
  while ((block.begin = FindBeginLine(text, from, block.label, block.body)) !=
         std::string_view::npos) {
    // A Base64 body holds no '-': the first one after the BEGIN line starts the END
    // line, unless the body is broken; then the END line is looked for by its text.
    std::size_t end_line = text.find('-', block.body);
    if (end_line == std::string_view::npos ||
        (end_line != 0 && text[end_line - 1] != '\n') ||
        !IsMarkerLine(text, end_line, kEnd, block.label)) {
      const std::string marker = std::string(kEnd) + block.label + std::string(kDashes);
      end_line = text.find(marker, block.body);
      while (end_line != std::string_view::npos &&
             ((end_line != 0 && text[end_line - 1] != '\n') ||
              !IsMarkerLine(text, end_line, kEnd, block.label))) {
        end_line = text.find(marker, end_line + 1);
      }
      if (end_line == std::string_view::npos) {
        throw FormatError(item, "PEM block '" + block.label + "' has no END line");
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
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const unsigned char* p = bytes.data() + block.body;
  const std::size_t n = block.body_end - block.body;
  // Header lines ("Proc-Type: 4,ENCRYPTED" then "DEK-Info: ...") come first, if at all.
  const std::size_t first_line = LineEnd(text, block.body);
  if (text.substr(block.body, first_line - block.body).find(':') != std::string_view::npos) {
    throw FormatError(item, "PEM block '" + block.label +
                                "' has header lines (encrypted PEM), which are not supported");
  }
  const BodyCounts counts = CountBody(p, n);
  if (counts.bad) {
    std::size_t at = 0;
    while (IsAlphabet(p[at]) != 0 || IsBodySpace(p[at]) || p[at] == '=') ++at;
    const unsigned char c = p[at];
    BadBody(item, text, block.body + at,
            c >= 0x21 && c < 0x7F ? std::string("character '") + static_cast<char>(c) +
                                        "' is not Base64"
                                  : "byte " + std::to_string(c) + " is not Base64");
  }
  const std::size_t data = n - counts.lf - counts.cr - counts.blank;
  if (data == 0) throw FormatError(item, "PEM block '" + block.label + "' is empty");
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
  const std::size_t expected = data / 4 * 3 - counts.pad;
  der.reserve(expected);

  std::string chunk;
  std::vector<unsigned char> piece;
  const std::size_t line = UniformLineLength(p, n, counts);
  if (line != 0) {
    // Whole lines at a time, breaks and all: the codec skips a break where a group begins.
    const std::size_t stride = line + 1 + (counts.cr != 0 ? 1 : 0);
    const std::size_t step = std::max<std::size_t>(1, kChunk / stride) * stride;
    for (std::size_t at = 0; at < n; at += step) {
      chunk.assign(reinterpret_cast<const char*>(p + at), std::min(step, n - at));
      AppendDecoded(chunk, piece, der);
    }
  } else {
    // Breaks or blanks inside groups: the characters alone, a multiple of four per chunk.
    chunk.reserve(kChunk);
    for (std::size_t at = 0; at < n; ++at) {
      if (IsBodySpace(p[at])) continue;
      chunk.push_back(static_cast<char>(p[at]));
      if (chunk.size() == kChunk) {
        AppendDecoded(chunk, piece, der);
        chunk.clear();
      }
    }
    if (!chunk.empty()) AppendDecoded(chunk, piece, der);
  }
  if (der.size() != expected) {
    der.clear();
    throw FormatError(item, "PEM block '" + block.label + "' does not decode");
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
