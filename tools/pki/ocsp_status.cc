// A certificate's revocation status from its CRLs and its OCSP answers, by the policy.

#include "pki/ocsp_status.h"

#include <utility>

namespace ostrel {
namespace pki {
namespace {

// The sources of the CRLs that determined entry's status, each once.
std::vector<RevocationSource> CrlSources(const PathCertificate& entry) {
  std::vector<RevocationSource> sources;
  for (const CrlAnswer& crl : entry.crls) {
    bool held = false;
    for (const RevocationSource known : sources) held = held || known == crl.source;
    if (!held) sources.push_back(crl.source);
  }
  return sources;
}

// True when the CRLs left the status unknown for want of a CRL: none at hand, and none
// could be fetched.
bool NoCrlToBeHad(const PathCertificate& entry) {
  return entry.revocation == Revocation::kUnknown &&
         (entry.note.code == ProblemCode::kNoCrl ||
          entry.note.code == ProblemCode::kCrlFetchFailed);
}

void TakeOcsp(const OcspStatus& ocsp, PathCertificate& entry) {
  entry.revocation = ocsp.status;
  entry.revocation_date = ocsp.revocation_time;
  entry.reason_code = ocsp.reason_code;
  entry.note = Problem();
  entry.sources = {ocsp.used.source};
}

}  // namespace

void DecideStatus(RevocationPolicy policy, const OcspStatus& stapled,
                  const std::function<OcspStatus()>& fetch, int depth, PathCertificate& entry) {
  const bool crl_good = entry.revocation == Revocation::kGood;
  if (stapled.asked && !stapled.used.from.empty()) entry.ocsp = {stapled.used};
  if (entry.revocation == Revocation::kRevoked) {
    entry.sources = CrlSources(entry);
    return;
  }
  if (crl_good) entry.sources = CrlSources(entry);
  // A revoked answer at hand is revoked whatever the CRLs say.
  if (stapled.asked && stapled.status == Revocation::kRevoked) {
    TakeOcsp(stapled, entry);
    return;
  }
  bool need_ocsp = true;
  if (policy == RevocationPolicy::kCrl) need_ocsp = NoCrlToBeHad(entry);
  if (policy == RevocationPolicy::kAny) need_ocsp = !crl_good;
  if (!need_ocsp) return;
  OcspStatus ocsp = stapled;
  if (!(stapled.asked && stapled.status == Revocation::kGood)) {
    OcspStatus fetched = fetch ? fetch() : OcspStatus();
    // The fetched answer, unless it says nothing and one at hand said why.
    if (fetched.asked && (fetched.status != Revocation::kUnknown || !stapled.asked)) {
      ocsp = std::move(fetched);
    }
  }
  if (ocsp.asked && !ocsp.used.from.empty()) entry.ocsp = {ocsp.used};
  if (ocsp.asked && ocsp.status == Revocation::kRevoked) {
    TakeOcsp(ocsp, entry);
    return;
  }
  const bool ocsp_good = ocsp.asked && ocsp.status == Revocation::kGood;
  if (ocsp_good && (policy != RevocationPolicy::kBoth || crl_good)) {
    if (policy == RevocationPolicy::kBoth) {
      entry.sources.push_back(ocsp.used.source);
    } else {
      TakeOcsp(ocsp, entry);
    }
    return;
  }
  // Not determined. Under kBoth a CRL that did not say good is the reason first; where
  // OCSP only stood in for a CRL and found no answer, the CRLs' reason stays.
  if (policy == RevocationPolicy::kBoth && !crl_good) {
    entry.sources.clear();
    return;
  }
  if (!ocsp.asked && (policy == RevocationPolicy::kCrl || policy == RevocationPolicy::kAny)) {
    return;
  }
  entry.revocation = Revocation::kUnknown;
  entry.sources.clear();
  if (ocsp.asked) {
    entry.note = ocsp.problem;
  } else {
    entry.note = Problem();
    entry.note.code = ProblemCode::kOcspNoAnswer;
  }
  entry.note.depth = depth;
}

bool ParseRevocationPolicy(const std::string& name, RevocationPolicy& policy) {
  static const std::pair<const char*, RevocationPolicy> kNames[] = {
      {"crl", RevocationPolicy::kCrl},
      {"ocsp", RevocationPolicy::kOcsp},
      {"both", RevocationPolicy::kBoth},
      {"any", RevocationPolicy::kAny}};
  for (const auto& [known, value] : kNames) {
    if (name == known) {
      policy = value;
      return true;
    }
  }
  return false;
}

}  // namespace pki
}  // namespace ostrel
