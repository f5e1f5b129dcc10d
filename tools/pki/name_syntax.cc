// DNS name and email address syntax.

#include "pki/name_syntax.h"

#include <cstring>

namespace ostrel {
namespace pki {
namespace {

constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 253;

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabel) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!IsLetterOrDigit(c) && c != '-') return false;
  }
  return true;
}

// Dot-separated labels, none empty.
bool AreLabels(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!IsLabel(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// RFC 5322 atext.
bool IsAtext(char c) {
  return IsLetterOrDigit(c) || (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i - 1] == '.') return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

// A quoted-string of printable ASCII, with backslash quoting one character.
bool IsQuotedString(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c < 0x20 || c > 0x7E) return false;
    if (c == '"') return false;
    if (c == '\\') {
      if (++i + 1 >= text.size()) return false;
      if (text[i] < 0x20 || text[i] > 0x7E) return false;
    }
  }
  return true;
}

// RFC 3986's characters outside percent escapes: unreserved, gen-delims and sub-delims.
bool IsUriCharacter(char c) {
  return IsLetterOrDigit(c) || (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The host of an authority (userinfo and port taken off): an IP literal in brackets, or
// labels (a dotted IPv4 address is labels of digits).
bool IsUriHost(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    authority.remove_prefix(close + 1);
    if (authority.empty()) return true;
    if (authority.front() != ':') return false;
  } else {
    const std::size_t colon = authority.find(':');
    if (!AreLabels(authority.substr(0, colon))) return false;
    if (colon == std::string_view::npos) return true;
    authority.remove_prefix(colon);
  }
  for (char c : authority.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsUri(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(uri.front())) return false;
  for (char c : uri.substr(0, colon)) {
    if (!IsLetterOrDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  const std::string_view rest = uri.substr(colon + 1);
  if (rest.empty()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (i + 2 >= rest.size() || !IsHexDigit(rest[i + 1]) || !IsHexDigit(rest[i + 2])) {
        return false;
      }
      i += 2;
    } else if (!IsUriCharacter(rest[i])) {
      return false;
    }
  }
  if (rest.substr(0, 2) != "//") return true;
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  return IsUriHost(authority);
}

bool IsUriConstraint(std::string_view constraint) {
  return !constraint.empty() && IsDnsName(constraint, DnsForm::kConstraint);
}

bool IsDnsName(std::string_view name, DnsForm form) {
  switch (form) {
    case DnsForm::kHost:
      return AreLabels(name);
    case DnsForm::kSubjectAltName:
      if (name.size() > 2 && name.substr(0, 2) == "*.") return AreLabels(name.substr(2));
      return AreLabels(name);
    case DnsForm::kConstraint:
      if (name.empty()) return true;
      if (name.front() == '.') return AreLabels(name.substr(1));
      return AreLabels(name);
  }
  return false;
}

bool IsMailbox(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  return (IsDotAtom(local) || IsQuotedString(local)) && AreLabels(domain);
}

bool IsEmailConstraint(std::string_view constraint) {
  if (constraint.find('@') != std::string_view::npos) return IsMailbox(constraint);
  if (!constraint.empty() && constraint.front() == '.') return AreLabels(constraint.substr(1));
  return AreLabels(constraint);
}

}  // namespace pki
}  // namespace ostrel
