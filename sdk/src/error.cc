// PkiException and the conversion of the engine's errors into it.

#include "OstrelSDK/Pki/Error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pki_internal.h"

namespace OstrelSDK {
namespace Pki {

using Common::ExceptionItem;
using Common::OstrelException;

struct PkiException::Impl {
  std::string input;
  std::string text;
};

PkiException::PkiException(const ExceptionItem& item, const std::string& input,
                           const std::string& fault)
    : OstrelException(item),
      impl_(
          std::make_shared<const Impl>(Impl{input, input.empty() ? fault : input + ": " + fault})) {
}

PkiException::PkiException(const PkiException& other) = default;
PkiException& PkiException::operator=(const PkiException& other) = default;
PkiException::~PkiException() = default;

const char* PkiException::Utf8Text() const { return impl_->text.c_str(); }

std::string PkiException::Input() const { return impl_->input; }

namespace internal {
namespace {

// The English words for each predefined item the engine throws.
const char* WordsFor(const ExceptionItem& item) {
  if (item == OstrelException::CERTFORMAT) return "not a valid certificate";
  if (item == OstrelException::CRLFORMAT) return "not a valid CRL or CRL index";
  if (item == OstrelException::OPENFILE) return "cannot be read";
  if (item == OstrelException::CODING) return "not hexadecimal";
  if (item == OstrelException::UNSPPORTOP) return "operation not supported";
  if (item == OstrelException::CERTCHAINVERIFY) return "verification failed";
  if (item == OstrelException::ALLOCMEMORY) return "out of memory";
  return "error";
}

// The predefined item of code, or null.
const ExceptionItem* Predefined(int code) {
  static const ExceptionItem* const kItems[] = {
      &OstrelException::UNKNOWN,         &OstrelException::ASSERTFAILED,
      &OstrelException::NULLPOINTER,     &OstrelException::ALLOCMEMORY,
      &OstrelException::CODING,          &OstrelException::USERCANCLE,
      &OstrelException::CERTFORMAT,      &OstrelException::CERTEXPIRED,
      &OstrelException::OPENFILE,        &OstrelException::UNSPPORTOP,
      &OstrelException::CERTCHAINVERIFY, &OstrelException::CRLFORMAT,
      &OstrelException::RSAPRIKEYFORMAT, &OstrelException::RSAPUBKEYFORMAT,
      &OstrelException::CERTSTATUS};
  for (const ExceptionItem* item : kItems) {
    if (item->code == code) return item;
  }
  return nullptr;
}

// The details appended to the item ("[a][b]" after the predefined message), joined by
// ": ". The engine's details are ASCII or UTF-8 (libcrypto's reasons, names).
std::string DetailsOf(const ExceptionItem& item) {
  const ExceptionItem* predefined = Predefined(item.code);
  std::string rest = item.message;
  if (predefined != nullptr &&
      rest.compare(0, predefined->message.size(), predefined->message) == 0) {
    rest.erase(0, predefined->message.size());
  }
  std::string details;
  int depth = 0;
  for (const char c : rest) {
    if (c == '[' && depth++ == 0) {
      if (!details.empty()) details += ": ";
      continue;
    }
    if (c == ']' && depth > 0 && --depth == 0) continue;
    if (depth > 0) details.push_back(c);
  }
  return details;
}

}  // namespace

PkiException ErrorAbout(const OstrelException& e, const std::string& input) {
  const ExceptionItem item = e.GetException();
  std::string fault = WordsFor(item);
  std::string details = DetailsOf(item);
  // The engine names the file in some details ("PATH: reason"); the text names it once.
  if (!input.empty() && details.compare(0, input.size() + 2, input + ": ") == 0) {
    details.erase(0, input.size() + 2);
  }
  if (!details.empty()) fault += ": " + details;
  return PkiException(item, input, fault);
}

PkiException Fault(const ExceptionItem& item, const std::string& input, const std::string& fault) {
  return PkiException(item.AppendDetail(input + ": " + fault), input, fault);
}

std::vector<unsigned char> ReadInput(const std::string& path, std::size_t max_size) {
  if (path == "-") {
    std::vector<unsigned char> bytes;
    char buffer[65536];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
      bytes.insert(bytes.end(), buffer, buffer + std::cin.gcount());
      if (bytes.size() > max_size) throw Fault(OstrelException::OPENFILE, path, "too large");
    }
    return bytes;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    throw Fault(OstrelException::OPENFILE, path, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) throw Fault(OstrelException::OPENFILE, path, "is a directory");
  if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) {
    throw Fault(OstrelException::OPENFILE, path, "not a regular file");
  }
  if (S_ISREG(status.st_mode) && static_cast<unsigned long long>(status.st_size) > max_size) {
    throw Fault(OstrelException::OPENFILE, path, "too large");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Fault(OstrelException::OPENFILE, path, std::strerror(errno));
  std::vector<unsigned char> bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > max_size) throw Fault(OstrelException::OPENFILE, path, "too large");
  }
  if (in.bad()) throw Fault(OstrelException::OPENFILE, path, "read error");
  return bytes;
}

}  // namespace internal
}  // namespace Pki
}  // namespace OstrelSDK
