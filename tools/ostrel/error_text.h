// The library's errors in words for the tool's error lines: what is wrong (the item's
// phrase, in the user's language), the details the thrower appended, and the library's
// code for reference.

#ifndef OSTREL_TOOLS_OSTREL_ERROR_TEXT_H_
#define OSTREL_TOOLS_OSTREL_ERROR_TEXT_H_

#include <string>

#include "OstrelSDK/Common/Exception.h"

namespace ostrel {

// The phrase for the predefined item with this code ("not a certificate" for CERTFORMAT),
// translated; "" for a code the library does not predefine.
std::string ItemPhrase(int code);

// The details appended to the item's message, joined by "; ", in the terminal's
// character set (texts of the library's own translated); the whole message when it was
// overwritten; "" when there are none.
std::string ErrorDetail(const OstrelSDK::Common::OstrelException& e);

// "not a certificate: header too long (error -10007)": the phrase, the details when there
// are any, the code.
std::string ErrorText(const OstrelSDK::Common::OstrelException& e);

// The same with detail in place of the details e carries: "not a certificate: DETAIL
// (error -10007)".
std::string ErrorTextWith(const OstrelSDK::Common::OstrelException& e, const std::string& detail);

// "label: " and ErrorText(e), for an error about the input named label (as DisplayName
// names it); a detail that starts by naming it too ("label: what") loses that start.
std::string LabelledErrorText(const std::string& label,
                              const OstrelSDK::Common::OstrelException& e);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_ERROR_TEXT_H_
