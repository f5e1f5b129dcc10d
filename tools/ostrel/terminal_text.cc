// GBK to terminal character set, through iconv.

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

}  // namespace

void InitLocale() { std::setlocale(LC_ALL, ""); }

void SetRawText(bool raw) { g_raw = raw; }

std::string FromGbk(const std::string& gbk) {
  if (g_raw || IsAscii(gbk)) return gbk;
  static const std::string target = TargetCharset();
  iconv_t cd = iconv_open(target.c_str(), "GBK");
  // (iconv_t)-1 is iconv_open's documented failure value.
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;  // NOLINT(performance-no-int-to-ptr)
  std::string out;
  std::string in = gbk;
  char* in_ptr = &in[0];
  std::size_t in_left = in.size();
  char buffer[256];
  while (in_left > 0) {
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A byte sequence that is not GBK, or a character the target lacks.
      out += '?';
      ++in_ptr;
      --in_left;
    }
  }
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace ostrel
