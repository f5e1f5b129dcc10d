// The library's errors in words.

#include "ostrel/error_text.h"

#include <cstring>

#include "ostrel/i18n.h"
#include "ostrel/terminal_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::ExceptionItem;
using OstrelSDK::Common::OstrelException;

struct ItemWords {
  const ExceptionItem* item;
  const char* phrase;  // English; the catalog's zh_CN text is the library's own message
};

// Each predefined item as what it says about the input or the operation.
const ItemWords kItemWords[] = {
    {&OstrelException::UNKNOWN, N_("unspecified error")},
    {&OstrelException::ASSERTFAILED, N_("internal check failed")},
    {&OstrelException::NULLPOINTER, N_("null pointer")},
    {&OstrelException::ALLOCMEMORY, N_("out of memory")},
    {&OstrelException::CODING, N_("not valid encoded text")},
    {&OstrelException::USERCANCLE, N_("cancelled")},
    {&OstrelException::CERTFORMAT, N_("not a certificate")},
    {&OstrelException::CERTEXPIRED, N_("certificate expired or not yet valid")},
    {&OstrelException::OPENFILE, N_("cannot open the file")},
    {&OstrelException::UNSPPORTOP, N_("operation not supported")},
    {&OstrelException::CERTCHAINVERIFY, N_("certificate chain does not verify")},
    {&OstrelException::CRLFORMAT, N_("not a CRL")},
    {&OstrelException::RSAPRIKEYFORMAT, N_("not an RSA private key")},
    {&OstrelException::RSAPUBKEYFORMAT, N_("not an RSA public key")},
    {&OstrelException::CERTSTATUS, N_("certificate status not valid")},
};

// The library's own GBK detail texts that a detail can start with, and their words.
struct DetailWords {
  const char* gbk;
  const char* phrase;
};

const DetailWords kDetailWords[] = {
    // HEX解码时遇到非法字符: illegal character met while decoding hex; the character follows.
    {"HEX\xbd\xe2\xc2\xeb\xca\xb1\xd3\xf6\xb5\xbd\xb7\xc7\xb7\xa8\xd7\xd6\xb7\xfb",
     N_("not a hex digit: ")},
};

const ExceptionItem* Predefined(int code) {
  for (const ItemWords& words : kItemWords) {
    if (words.item->code == code) return words.item;
  }
  return nullptr;
}

// One detail as the user reads it.
std::string DetailShown(const std::string& gbk) {
  for (const DetailWords& words : kDetailWords) {
    const std::size_t size = std::strlen(words.gbk);
    if (gbk.compare(0, size, words.gbk) == 0) return _(words.phrase) + FromGbk(gbk.substr(size));
  }
  return FromGbk(gbk);
}

}  // namespace

std::string ItemPhrase(int code) {
  for (const ItemWords& words : kItemWords) {
    if (words.item->code == code) return _(words.phrase);
  }
  return "";
}

std::string ErrorDetail(const OstrelException& e) {
  const ExceptionItem item = e.GetException();
  const ExceptionItem* predefined = Predefined(item.code);
  const std::string& message = item.message;
  if (predefined == nullptr ||
      message.compare(0, predefined->message.size(), predefined->message) != 0) {
    return FromGbk(message);  // overwritten, or not one of the library's items
  }
  // What follows is "[detail]" once per AppendDetail; a detail may hold brackets itself,
  // so the text is split only where one detail closes and the next opens.
  std::string rest = message.substr(predefined->message.size());
  if (rest.size() < 2 || rest.front() != '[' || rest.back() != ']') return DetailShown(rest);
  rest = rest.substr(1, rest.size() - 2);
  std::string shown;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = rest.find("][", at);
    shown += (shown.empty() ? "" : "; ") + DetailShown(rest.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return shown;
}

std::string ErrorText(const OstrelException& e) { return ErrorTextWith(e, ErrorDetail(e)); }

std::string ErrorTextWith(const OstrelException& e, const std::string& detail) {
  const int code = e.GetException().code;
  std::string phrase = ItemPhrase(code);
  if (phrase.empty()) {
    phrase = detail;
  } else if (!detail.empty()) {
    phrase += ": " + detail;
  }
  return Format(_("%s (error %s)"), {phrase, std::to_string(code)});
}

std::string LabelledErrorText(const std::string& label, const OstrelException& e) {
  std::string detail = ErrorDetail(e);
  if (detail.compare(0, label.size() + 2, label + ": ") == 0) detail.erase(0, label.size() + 2);
  return label + ": " + ErrorTextWith(e, detail);
}

}  // namespace ostrel
