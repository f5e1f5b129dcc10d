// The purposes a verification may ask of a leaf's extended key usage, by the names the
// tool's --purpose and the SDK's VerifyOptions::SetPurpose take.
#ifndef OSTREL_TOOLS_PKI_PURPOSE_NAMES_H_
#define OSTREL_TOOLS_PKI_PURPOSE_NAMES_H_

#include <string>

namespace ostrel {
namespace pki {

// True when text is name, letter case aside (ASCII letters only: the names are ASCII).
bool SameNameAnyCase(const std::string& text, const char* name);

// The OID a purpose names (server, client, code, email, timestamp, ocsp, any, in any
// letter case, or an OID of two or more arcs whose first is 0, 1 or 2); "" when it is
// none of those.
std::string PurposeOid(const std::string& purpose);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_PURPOSE_NAMES_H_
