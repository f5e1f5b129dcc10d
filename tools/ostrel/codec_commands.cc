// ostrel hex and ostrel base64: encode and decode files or standard input, block by
// block, so that memory stays bounded whatever the size of the input.
//
// The library's codings do the coding of each block; this file cuts the input into
// blocks that code exactly as the whole would, lays out lines across block borders,
// checks decoded text strictly (the library's decoders are lenient by design) and names
// the byte offset of what it refuses.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "fileio/atomic_output.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"

namespace ostrel {
namespace {

using fileio::AtomicOutput;
using OstrelSDK::Common::Base64Coding;
using OstrelSDK::Common::HexCoding;
using OstrelSDK::Common::OstrelException;

// Input bytes per block: large enough that system calls and the codings' set-up vanish
// in the cost, small enough that the block and its text stay in the processor's cache.
constexpr std::size_t kBlockBytes = std::size_t{256} * 1024;

// What one encode or decode run was asked.
struct CodecJob {
  std::string input = "-";   // path, or "-" for standard input
  std::string output = "-";  // path, or "-" for standard output
  std::string separator;     // hex: --sep, one character or none
  int line_bytes = 0;        // hex: --line-bytes
  int wrap = 76;             // base64: -w, --wrap
  bool crlf = false;         // base64 encode: --crlf
  bool lenient = false;      // base64 decode: --lenient
};

// Asks for a pipe buffer of a block (the default, 64 KiB, costs a system call and a
// switch to the other end every 64 KiB); fd is left as it was when it is no pipe or the
// system refuses.
void WidenPipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kBlockBytes));
}

// A file or standard input, read in blocks.
class InputStream {
 public:
  explicit InputStream(const std::string& path) : name_(DisplayName(path)) {
    if (path.empty() || path == "-") {
      WidenPipe(fd_);
      return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) InputError(Format(_("%s: cannot read: %s"), {name_, std::strerror(errno)}));
    owns_fd_ = true;
    (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint; pipes refuse it
  }
  ~InputStream() {
    if (owns_fd_) ::close(fd_);
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Reads size bytes into data, fewer only at the end of the input; returns the count.
  std::size_t Fill(char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size && !end_) {
      const ssize_t n = ::read(fd_, data + got, size - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        InputError(Format(_("%s: cannot read: %s"), {name_, std::strerror(errno)}));
      }
      if (n == 0) end_ = true;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  int fd_ = STDIN_FILENO;
  bool owns_fd_ = false;
  bool end_ = false;
};

// How a character is shown in a message: 'c' when printable, else its code.
std::string Shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  char text[16];
  if (u >= 0x20 && u < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", u);
    return Format(_("byte %s"), {text});
  }
  return text;
}

// The input's bytes as one vector of at most one block at a time; false at the end.
// block keeps its length except for the last, shorter block.
bool NextBlock(InputStream& in, std::vector<unsigned char>& block) {
  if (block.empty()) return false;
  const std::size_t got = in.Fill(reinterpret_cast<char*>(block.data()), block.size());
  if (got < block.size()) block.resize(got);
  return got != 0;
}

// --- hex ------------------------------------------------------------------------------

int HexEncode(const CodecJob& job) {
  const char sep = job.separator.empty() ? '\0' : job.separator[0];
  const std::size_t per_line = job.line_bytes > 0 ? static_cast<std::size_t>(job.line_bytes) : 0;
  // The coding writes one run of bytes per block; lines are laid out here, so that a line
  // may run across a block border.
  const HexCoding coding(sep, 0);
  InputStream in(job.input);
  AtomicOutput out(job.output);
  std::vector<unsigned char> block(kBlockBytes);
  std::string text;
  const std::size_t width = sep != '\0' ? 3 : 2;  // characters per byte in text
  std::size_t on_line = 0;                        // bytes on the current line
  bool any = false;
  while (NextBlock(in, block)) {
    coding.Encode(block, text);
    if (any) {
      if (per_line != 0 && on_line == per_line) {
        out.Write("\r\n", 2);
        on_line = 0;
      } else if (sep != '\0') {
        out.Write(&sep, 1);
      }
    }
    any = true;
    const std::size_t k = block.size();
    if (per_line == 0) {
      out.Write(text);
      continue;
    }
    // Each line's part of text; the separator after a line's last byte becomes the break.
    for (std::size_t b = 0; b < k;) {
      const std::size_t n = std::min(per_line - on_line, k - b);
      out.Write(text.data() + b * width, n * width - (sep != '\0' ? 1 : 0));
      b += n;
      on_line += n;
      if (b < k) {
        out.Write("\r\n", 2);
        on_line = 0;
      }
    }
  }
  if (any) out.Write("\n", 1);
  out.Commit();
  return kExitOk;
}

// Decodes hex text strictly: the library's decoder, on blocks cut so that each holds an
// even number of digits, after a check of each block that names the offset of a
// character the coding refuses and of a last digit without a pair.
int HexDecode(const CodecJob& job) {
  const char sep = job.separator.empty() ? '\0' : job.separator[0];
  const HexCoding coding(sep, 0);
  // What the coding skips: CR, LF, space and the separator (NUL when there is none).
  // Digits come first: a digit as separator is read as a digit.
  unsigned char kind[256];  // 0 other, 1 digit, 2 skipped
  for (int c = 0; c < 256; ++c) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    const bool skipped = c == '\r' || c == '\n' || c == ' ' || c == static_cast<unsigned char>(sep);
    kind[c] = digit ? 1 : (skipped ? 2 : 0);
  }
  InputStream in(job.input);
  AtomicOutput out(job.output);
  // buffer[0] holds the digit left over from the block before, or a skipped LF.
  std::string buffer(1 + kBlockBytes, '\n');
  std::vector<unsigned char> bytes;
  std::uint64_t base = 0;  // input offset of buffer[1]
  bool carry = false;
  std::uint64_t carry_offset = 0;
  for (;;) {
    const std::size_t got = in.Fill(&buffer[1], kBlockBytes);
    const std::size_t end = 1 + got;
    std::size_t digits = carry ? 1 : 0;
    std::size_t last_digit = 0;
    for (std::size_t i = 1; i < end; ++i) {
      const unsigned char k = kind[static_cast<unsigned char>(buffer[i])];
      if (k == 1) {
        ++digits;
        last_digit = i;
      } else if (k == 0) {
        InputError(Format(_("hex decode: %s: not a hexadecimal digit at offset %s: %s"),
                          {in.Name(), std::to_string(base + i - 1), Shown(buffer[i])}));
      }
    }
    // An odd count leaves the last digit for the next block; the piece before it (from
    // buffer[0], the digit carried in) holds an even number.
    const bool odd = digits % 2 != 0;
    if (odd && last_digit != 0) carry_offset = base + last_digit - 1;
    if (odd && got < kBlockBytes) {
      InputError(Format(_("hex decode: %s: odd number of hexadecimal digits: the digit at "
                          "offset %s has no pair"),
                        {in.Name(), std::to_string(carry_offset)}));
    }
    // With an odd count and no digit in this block, the digit carried in stays in buffer[0].
    const std::size_t piece = !odd ? end : last_digit;
    if (piece > 0) {
      const char left_over = odd ? buffer[last_digit] : '\n';
      buffer.resize(piece);
      try {
        coding.Decode(buffer, bytes);
      } catch (const OstrelException& e) {  // not reached: the check above let no such byte by
        InputError(Format(_("hex decode: %s: %s"), {in.Name(), ErrorText(e)}));
      }
      out.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      buffer.resize(1 + kBlockBytes);
      buffer[0] = left_over;
    }
    carry = odd;
    base += got;
    if (got < kBlockBytes) break;
  }
  out.Commit();
  return kExitOk;
}

int Hex(bool encode, const CodecJob& job) { return encode ? HexEncode(job) : HexDecode(job); }

// --- base64 ---------------------------------------------------------------------------

// Copies n characters from text to o, and the line break when ended; returns the end.
char* CopyLine(const char* text, std::size_t n, const char* eol, std::size_t eol_size, bool ended,
               char* o) {
  std::memcpy(o, text, n);
  o += n;
  if (ended) {
    std::memcpy(o, eol, eol_size);
    o += eol_size;
  }
  return o;
}

// lines lines of kWidth characters from text to o, each followed by LF (kBreak 1) or
// CR LF (kBreak 2); returns the end.
template <std::size_t kWidth, std::size_t kBreak>
char* CopyLines(const char* text, std::size_t lines, char* o) {
  for (std::size_t l = 0; l < lines; ++l) {
    std::memcpy(o, text + l * kWidth, kWidth);
    if constexpr (kBreak == 2) o[kWidth] = '\r';
    o[kWidth + kBreak - 1] = '\n';
    o += kWidth + kBreak;
  }
  return o;
}

int Base64Encode(const CodecJob& job) {
  // Whole groups in every block but the last, so that only the end is padded; the coding
  // writes one line per block, and lines of exactly wrap characters are laid out here,
  // continuing across block borders.
  const Base64Coding coding(0);
  const std::size_t wrap = job.wrap > 0 ? static_cast<std::size_t>(job.wrap) : 0;
  const char* const eol = job.crlf ? "\r\n" : "\n";
  const std::size_t eol_size = job.crlf ? 2 : 1;
  InputStream in(job.input);
  AtomicOutput out(job.output);
  std::vector<unsigned char> block(kBlockBytes - kBlockBytes % 3);
  std::string text;
  std::string lined;
  std::size_t column = 0;  // characters on the current line
  bool any = false;
  while (NextBlock(in, block)) {
    coding.Encode(block, text);
    any = true;
    if (wrap == 0) {
      out.Write(text);
      continue;
    }
    const std::size_t room = text.size() + (text.size() / wrap + 1) * eol_size;
    if (lined.size() < room) lined.resize(room);
    char* o = &lined[0];
    std::size_t t = 0;
    // The line the block before left open, then whole lines (the common widths copied
    // with a fixed size, which the compiler does inline), then the start of the next.
    if (column != 0) {
      const std::size_t n = std::min(wrap - column, text.size());
      o = CopyLine(text.data(), n, eol, eol_size, n == wrap - column, o);
      t = n;
      column = n == wrap - column ? 0 : column + n;
    }
    if (column == 0) {
      const std::size_t lines = (text.size() - t) / wrap;
      if (wrap == 76 && !job.crlf) {
        o = CopyLines<76, 1>(text.data() + t, lines, o);
      } else if (wrap == 64 && !job.crlf) {
        o = CopyLines<64, 1>(text.data() + t, lines, o);
      } else if (wrap == 76) {
        o = CopyLines<76, 2>(text.data() + t, lines, o);
      } else {
        for (std::size_t l = 0; l < lines; ++l) {
          o = CopyLine(text.data() + t + l * wrap, wrap, eol, eol_size, true, o);
        }
      }
      t += lines * wrap;
      column = text.size() - t;
      o = CopyLine(text.data() + t, column, eol, eol_size, false, o);
    }
    out.Write(lined.data(), static_cast<std::size_t>(o - lined.data()));
  }
  if (any && (wrap == 0 || column != 0)) out.Write(eol, eol_size);
  out.Commit();
  return kExitOk;
}

// The library's lenient decoder on blocks cut where the decoder begins a group, so that
// each block decodes as it would within the whole text.
void Base64DecodeLenient(InputStream& in, AtomicOutput& out) {
  const Base64Coding coding(0);
  constexpr std::size_t kFront = 4;  // room for the characters carried over
  std::string buffer(kFront + kBlockBytes, '\n');
  std::vector<unsigned char> bytes;
  std::size_t carried = 0;
  for (;;) {
    const std::size_t got = in.Fill(&buffer[kFront], kBlockBytes);
    const std::size_t end = kFront + got;
    // Line feeds before the carried characters are skipped where a group begins.
    std::size_t cut = end;
    char tail[kFront];
    std::size_t tail_size = 0;
    if (got == kBlockBytes) {
      std::size_t p = kFront - carried;
      while (p + 4 <= end) {
        const char c = buffer[p];
        p += (c == '\r' || c == '\n' || c == ' ') ? 1 : 4;
      }
      cut = p;
      tail_size = end - cut;
      std::memcpy(tail, buffer.data() + cut, tail_size);
    }
    buffer.resize(cut);
    coding.Decode(buffer, bytes);
    out.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (got < kBlockBytes) return;
    buffer.resize(kFront + kBlockBytes);
    std::memset(&buffer[0], '\n', kFront);
    std::memcpy(&buffer[kFront - tail_size], tail, tail_size);
    carried = tail_size;
  }
}

#if defined(__SSE2__)
// Bit k set where byte k of the 16 at p is not a character of the alphabet.
inline unsigned NotAlphabet16(const char* p) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed compares: bytes above 0x7F are negative and fall in no range.
  const auto in_range = [c](char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  __m128i ok = _mm_or_si128(in_range('A', 'Z'), in_range('a', 'z'));
  ok = _mm_or_si128(ok, in_range('/', '9'));  // '/' comes just before the digits
  ok = _mm_or_si128(ok, _mm_cmpeq_epi8(c, _mm_set1_epi8('+')));
  return ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xFFFFu;
}
#endif

// The Base64 alphabet's characters.
struct AlphabetTable {
  bool in[256];
  AlphabetTable() : in() {
    for (const char c :
         std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
      in[static_cast<unsigned char>(c)] = true;
    }
  }
};

// Checks Base64 text strictly and gathers its characters without line breaks for the
// library's decoder: only alphabet characters, '=' only as the last one or two of the
// last group, the text a whole number of groups; CR and LF are skipped anywhere.
class StrictBase64 {
 public:
  explicit StrictBase64(const InputStream& in) : name_(in.Name()), clean_(kRoom, '\0') {}

  // Checks the block at text[0, n), which starts at input offset base, and keeps its
  // characters; throws on the first that is refused.
  void Take(const char* text, std::size_t n, std::uint64_t base) {
    static const AlphabetTable alphabet;
    char* const clean = &clean_[0];
    std::size_t i = 0;
    while (i < n) {
      if (state_ == kData) {
        // The run of alphabet characters from i, copied as it is found.
#if defined(__SSE2__)
        while (i + 16 <= n) {
          std::memcpy(clean + used_, text + i, 16);  // the room has 16 bytes of slack
          const unsigned other = NotAlphabet16(text + i);
          if (other != 0) {
            const auto run = static_cast<std::size_t>(__builtin_ctz(other));
            used_ += run;
            i += run;
            break;
          }
          used_ += 16;
          i += 16;
        }
#endif
        while (i < n && alphabet.in[static_cast<unsigned char>(text[i])])
          clean[used_++] = text[i++];
        if (i == n) break;
      }
      const char c = text[i];
      if (c == '\n' || c == '\r') {
        ++i;
        continue;
      }
      const std::uint64_t at = base + i;
      if (state_ == kData && c == '=') {
        const std::size_t place = used_ % 4;
        if (place < 2) Refuse(Format(_("misplaced '=' at offset %s"), {std::to_string(at)}));
        clean[used_++] = '=';
        state_ = place == 2 ? kOnePad : kDone;
        pad_offset_ = at;
      } else if (state_ == kData) {
        Refuse(Format(_("not Base64: %s at offset %s"), {Shown(c), std::to_string(at)}));
      } else if (state_ == kOnePad && c == '=') {
        clean[used_++] = '=';
        state_ = kDone;
      } else if (state_ == kOnePad) {
        Refuse(Format(_("misplaced '=' at offset %s"), {std::to_string(pad_offset_)}));
      } else {
        Refuse(Format(_("text after the final '=' at offset %s"), {std::to_string(at)}));
      }
      ++i;
    }
    // Where the group the block leaves open began, for the message at the end.
    std::size_t open = used_ % 4;
    for (std::size_t k = n; open > 0 && k > 0; --k) {
      if (text[k - 1] != '\n' && text[k - 1] != '\r' && --open == 0) group_offset_ = base + k - 1;
    }
  }

  // Decodes the whole groups taken so far into bytes; keeps the open group's characters.
  void Decode(const Base64Coding& coding, std::vector<unsigned char>& bytes) {
    const std::size_t open = used_ % 4;
    char tail[4];
    std::memcpy(tail, clean_.data() + used_ - open, open);
    clean_.resize(used_ - open);
    coding.Decode(clean_, bytes);
    clean_.resize(kRoom);
    std::memcpy(&clean_[0], tail, open);
    used_ = open;
  }

  // Throws when the text ended inside a group.
  void Finish() const {
    if (used_ % 4 == 0 && state_ != kOnePad) return;
    Refuse(Format(_("truncated group at offset %s: the text ends after %s of its 4 characters"),
                  {std::to_string(group_offset_), std::to_string(used_ % 4)}));
  }

  // Characters a block of kBlockBytes may leave, with the open group and vector slack.
  static constexpr std::size_t kRoom = kBlockBytes + 4 + 16;

 private:
  enum State { kData, kOnePad, kDone };

  [[noreturn]] void Refuse(const std::string& what) const {
    InputError(Format(_("base64 decode: %s: %s"), {name_, what}));
  }

  std::string name_;
  std::string clean_;  // kRoom characters; the first used_ are taken
  std::size_t used_ = 0;
  State state_ = kData;
  std::uint64_t pad_offset_ = 0;    // the first '='
  std::uint64_t group_offset_ = 0;  // the first character of the open group
};

void Base64DecodeStrict(InputStream& in, AtomicOutput& out) {
  const Base64Coding coding(0);
  StrictBase64 strict(in);
  std::vector<char> block(kBlockBytes);
  std::vector<unsigned char> bytes;
  std::uint64_t base = 0;
  for (;;) {
    const std::size_t got = in.Fill(block.data(), block.size());
    strict.Take(block.data(), got, base);
    base += got;
    strict.Decode(coding, bytes);
    out.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (got < block.size()) break;
  }
  strict.Finish();
}

int Base64(bool encode, const CodecJob& job) {
  if (encode) return Base64Encode(job);
  InputStream in(job.input);
  AtomicOutput out(job.output);
  if (job.lenient) {
    Base64DecodeLenient(in, out);
  } else {
    Base64DecodeStrict(in, out);
  }
  out.Commit();
  return kExitOk;
}

// The input and output of an encode or decode subcommand.
void AddFiles(CLI::App& sub, CodecJob& job) {
  sub.add_option("-o", job.output,
                 _("Write to OUT instead of standard output (replaced only on success)"))
      ->type_name("OUT");
  sub.add_option("FILE", job.input, _("Input file; - or none: standard input"))->type_name("");
}

// The error text when --sep is not one character, else "".
std::string OneCharacter(const std::string& value) {
  if (value.size() <= 1) return "";
  return Format(_("takes one character, not '%s'"), {value});
}

}  // namespace

void AddHexCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* hex = app.add_subcommand("hex", _("Hexadecimal text of bytes, and back"));
  hex->require_subcommand(1);
  for (const bool encode : {true, false}) {
    auto job = std::make_shared<CodecJob>();
    CLI::App* sub = hex->add_subcommand(encode ? "encode" : "decode",
                                        encode ? _("Hexadecimal text (upper-case) of FILE")
                                               : _("Bytes of the hexadecimal text in FILE"));
    if (!encode) {
      sub->footer(_(
          "Decoding skips line breaks, spaces and the separator C; any other character that is\n"
          "not a hexadecimal digit, and an odd number of digits, is an error naming its offset."));
    }
    sub->add_option("--sep", job->separator,
                    encode ? _("Put C between bytes") : _("Skip C between digits"))
        ->type_name("C")
        ->check(CLI::Validator(OneCharacter, ""));
    sub->add_option("--line-bytes", job->line_bytes, _("Bytes per line (0: one line)"))
        ->type_name("N");
    AddFiles(*sub, *job);
    commands.push_back({sub, [encode, job] { return Hex(encode, *job); }});
  }
}

void AddBase64Commands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* base64 = app.add_subcommand("base64", _("Base64 text of bytes, and back"));
  base64->require_subcommand(1);
  for (const bool encode : {true, false}) {
    auto job = std::make_shared<CodecJob>();
    CLI::App* sub = base64->add_subcommand(
        encode ? "encode" : "decode",
        encode ? _("Base64 text of FILE") : _("Bytes of the Base64 text in FILE"));
    if (!encode) {
      sub->footer(
          _("Decoding skips line breaks (LF or CR LF) and refuses, naming its offset, any other\n"
            "character outside the alphabet, a misplaced '=' and a text that ends inside a group.\n"
            "--lenient decodes as the library does: spaces between groups are skipped, other\n"
            "characters count as 0, and a text that ends inside a group is read as padded."));
    }
    sub->add_option(
           "-w,--wrap", job->wrap,
           encode ? _("Characters per line (0: one line)") : _("Ignored: any lines are read"))
        ->type_name("N")
        ->capture_default_str();
    if (encode) {
      sub->add_flag("--crlf", job->crlf, _("End lines with CR LF (MIME) instead of LF"));
    } else {
      sub->add_flag("--lenient", job->lenient, _("Decode as the library does, refusing nothing"));
    }
    AddFiles(*sub, *job);
    commands.push_back({sub, [encode, job] { return Base64(encode, *job); }});
  }
}

}  // namespace ostrel
