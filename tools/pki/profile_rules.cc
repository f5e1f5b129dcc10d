// Profile rules over a validated path and over CRLs.

#include "pki/profile_rules.h"

namespace ostrel {
namespace pki {

std::vector<Problem> CheckPath(const std::vector<X509*>& /*path*/,
                               const RuleOptions& /*options*/) {
  return {};
}

std::vector<Problem> CheckCrl(const X509_CRL* /*crl*/, Profile /*profile*/) { return {}; }

}  // namespace pki
}  // namespace ostrel
