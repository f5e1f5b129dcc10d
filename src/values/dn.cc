// DN.

#include <string>
#include <utility>

#include "OstrelSDK/Common/Values.h"

namespace OstrelSDK {
namespace Common {

DN::DN() = default;
DN::DN(const DN& other) = default;
DN::DN(DN&& other) noexcept = default;
DN& DN::operator=(const DN& other) = default;
DN& DN::operator=(DN&& other) noexcept = default;
DN::~DN() = default;

std::string DN::ToString() const {
  const std::pair<const char*, const std::string*> shown[] = {
      {"CN=", &CN}, {"C=", &C}, {"O=", &O},         {"OU=", &OU}, {"S=", &S},   {"L=", &L},
      {"E=", &E},   {"G=", &G}, {"ALIAS=", &ALIAS}, {"T=", &T},   {"SN=", &SN}, {"PHONE=", &PHONE},
  };
  std::string text;
  for (const auto& [label, value] : shown) {
    if (value->empty()) continue;
    text += label;
    text += *value;
    text += ',';
  }
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

}  // namespace Common
}  // namespace OstrelSDK
