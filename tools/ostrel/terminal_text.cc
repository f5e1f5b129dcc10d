// GBK and UTF-8 to the terminal character set, and GBK to UTF-8, through iconv.

#include "ostrel/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

namespace ostrel {
namespace {

bool g_raw = false;

std::string TargetCharset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The locale's character set, looked up once (after InitLocale).
const std::string& Target() {
  static const std::string target = TargetCharset();
  return target;
}

// Bytes of the character at text that a conversion from the set skips when it cannot
// convert it: one GBK or UTF-8 character, so that one '?' stands for it.
std::size_t CharacterLength(const char* from, const char* text, std::size_t left) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  if (std::strcmp(from, "UTF-8") == 0) {
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    }
    for (std::size_t i = 1; i < length; ++i) {
      if (i >= left || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return i;
    }
    return length;
  }
  // GBK: a lead byte 0x81-0xFE and a trail byte 0x40-0xFE other than 0x7F.
  if (lead >= 0x81 && lead <= 0xFE && left >= 2) {
    const auto trail = static_cast<unsigned char>(text[1]);
    if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) length = 2;
  }
  return length;
}

// text from one character set to another; what cannot be converted becomes '?'. Returns
// text unchanged when iconv knows one of the sets not.
std::string Convert(const std::string& text, const char* from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from);
  // (iconv_t)-1 is iconv_open's documented failure value.
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;  // NOLINT(performance-no-int-to-ptr)
  std::string out;
  std::string in = text;
  char* in_ptr = &in[0];
  std::size_t in_left = in.size();
  char buffer[256];
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte sequence that is not valid, or a character the target lacks.
      out += '?';
      const std::size_t skip = CharacterLength(from, in_ptr, in_left);
      in_ptr += skip;
      in_left -= skip;
    }
  }
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace

void InitLocale() { std::setlocale(LC_ALL, ""); }

void SetRawText(bool raw) { g_raw = raw; }

std::string FromGbk(const std::string& gbk) {
  if (g_raw || IsAscii(gbk)) return gbk;
  return Convert(gbk, "GBK", Target());
}

std::string FromUtf8(const std::string& utf8) {
  if (g_raw || IsAscii(utf8) || Target() == "UTF-8") return utf8;
  return Convert(utf8, "UTF-8", Target());
}

std::string GbkToUtf8(const std::string& gbk) {
  if (IsAscii(gbk)) return gbk;
  return Convert(gbk, "GBK", "UTF-8");
}

}  // namespace ostrel
