#include "pki/purpose_names.h"

#include <cctype>
#include <cstddef>
#include <utility>

namespace ostrel {
namespace pki {

bool SameNameAnyCase(const std::string& text, const char* name) {
  const std::size_t size = std::char_traits<char>::length(name);
  if (text.size() != size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(name[i])) return false;
  }
  return true;
}

std::string PurposeOid(const std::string& purpose) {
  static const std::pair<const char*, const char*> kPurposes[] = {
      {"server", "1.3.6.1.5.5.7.3.1"},
      {"client", "1.3.6.1.5.5.7.3.2"},
      {"code", "1.3.6.1.5.5.7.3.3"},
      {"email", "1.3.6.1.5.5.7.3.4"},
      {"timestamp", "1.3.6.1.5.5.7.3.8"},
      {"ocsp", "1.3.6.1.5.5.7.3.9"},
      {"any", "2.5.29.37.0"}};
  for (const auto& [name, oid] : kPurposes) {
    if (SameNameAnyCase(purpose, name)) return oid;
  }
  // An OID: two or more arcs of digits, the first 0, 1 or 2.
  bool valid = purpose.size() >= 3 && purpose[0] >= '0' && purpose[0] <= '2' && purpose[1] == '.';
  bool after_dot = false;
  for (std::size_t i = 1; valid && i < purpose.size(); ++i) {
    if (purpose[i] == '.') {
      valid = !after_dot;
      after_dot = true;
    } else {
      valid = std::isdigit(static_cast<unsigned char>(purpose[i])) != 0;
      after_dot = false;
    }
  }
  return valid && !after_dot ? purpose : "";
}

}  // namespace pki
}  // namespace ostrel
