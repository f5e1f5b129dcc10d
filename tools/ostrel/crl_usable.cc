// Lists crl check may not read any status from.

#include "ostrel/crl_usable.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <ctime>
#include <iostream>

#include "OstrelSDK/Common/Exception.h"
#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"
#include "ostrel/problem_text.h"
#include "ostrel/terminal_text.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"

namespace ostrel {
namespace {

// Why no CRL can be made of the header an index records, or "": a thisUpdate or nextUpdate
// that is no time in RFC 5280's form, an issuer or extensions that do not decode.
std::string HeaderMakesNoCrl(const crlindex::CrlIndexInfo& info) {
  const auto bad_time = [](long long seconds) {
    ASN1_TIME* time = ASN1_TIME_set(nullptr, static_cast<std::time_t>(seconds));
    long long read = 0;
    const bool good = time != nullptr && UtcSeconds(time, read) && read == seconds;
    ASN1_TIME_free(time);
    return !good;
  };
  std::string problem;
  if (bad_time(info.this_update)) {
    problem = "thisUpdate is not a valid time";
  } else if (info.has_next_update && bad_time(info.next_update)) {
    problem = "nextUpdate is not a valid time";
  } else {
    const unsigned char* at = info.issuer.data();
    X509_NAME* issuer = d2i_X509_NAME(nullptr, &at, static_cast<long>(info.issuer.size()));
    if (issuer == nullptr || at != info.issuer.data() + info.issuer.size()) {
      problem = "the CRL issuer's name does not decode";
    }
    X509_NAME_free(issuer);
    at = info.extensions.data();
    STACK_OF(X509_EXTENSION)* extensions =
        info.extensions.empty()
            ? nullptr
            : d2i_X509_EXTENSIONS(nullptr, &at, static_cast<long>(info.extensions.size()));
    if (!info.extensions.empty() &&
        (extensions == nullptr || at != info.extensions.data() + info.extensions.size())) {
      problem = "the CRL's extensions do not decode";
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
  }
  // A sound header leaves no errors, and touching the queue would set up libcrypto's error
  // strings for nothing.
  if (!problem.empty()) ERR_clear_error();
  return problem;
}

pki::Problem HeaderProblem(const std::string& path, const pki::CrlFacts& facts, bool deltas_apply) {
  pki::Problem problem = pki::UnusableCrlProblem(facts, DisplayName(path));
  if (problem.code == pki::ProblemCode::kNone && facts.delta && !deltas_apply) {
    problem.code = pki::ProblemCode::kDeltaWithoutComplete;
    problem.crl = DisplayName(path);
  }
  return problem;
}

pki::Problem EntriesProblem(const std::string& path, bool unknown_critical,
                            bool issuer_unreadable) {
  pki::Problem problem;
  if (unknown_critical) {
    problem.code = pki::ProblemCode::kCrlEntryUnknownCritical;
  } else if (issuer_unreadable) {
    problem.code = pki::ProblemCode::kCrlEntryIssuerUnreadable;
  } else {
    return problem;
  }
  problem.crl = DisplayName(path);
  return problem;
}

}  // namespace

pki::Problem CrlHeaderProblem(const std::string& path, const OpenSslCrl& crl, bool deltas_apply) {
  return HeaderProblem(path, pki::CrlFacts::FromCrl(crl.Native()), deltas_apply);
}

void RefuseIndexHeader(const std::string& path, const crlindex::CrlIndexInfo& info) {
  const std::string problem = HeaderMakesNoCrl(info);
  if (problem.empty()) return;
  InputError(DisplayName(path) + ": " +
             ErrorTextWith(
                 OstrelSDK::Common::OstrelException(OstrelSDK::Common::OstrelException::CRLFORMAT),
                 problem));
}

pki::Problem IndexCrlProblem(const std::string& path, const crlindex::CrlIndexInfo& info) {
  RefuseIndexHeader(path, info);
  pki::CrlFacts facts;
  try {
    facts = pki::CrlFacts::FromIndex(info);
  } catch (const OstrelSDK::Common::OstrelException& e) {
    InputError(LabelledErrorText(DisplayName(path), e));
  }
  return HeaderProblem(path, facts, false);
}

pki::Problem SectionsProblem(const std::string& path, const std::vector<CrlSection>& sections) {
  bool unknown_critical = false;
  bool issuer_unreadable = false;
  for (const CrlSection& section : sections) {
    unknown_critical = unknown_critical || section.unknown_critical;
    issuer_unreadable = issuer_unreadable || !section.issuer_readable;
  }
  return EntriesProblem(path, unknown_critical, issuer_unreadable);
}

pki::Problem IndexSectionsProblem(const std::string& path, const crlindex::CrlIndexFile& index) {
  bool unknown_critical = false;
  bool issuer_unreadable = false;
  for (std::size_t i = 0; i < index.SectionCount(); ++i) {
    unknown_critical = unknown_critical ||
                       (index.Section(i).Flags() & crlindex::EntryFlags::kUnknownCritical) != 0;
    const std::vector<unsigned char>& issuer = index.SectionIssuer(i);
    issuer_unreadable =
        issuer_unreadable || !DecodesAsGeneralNames(std::string(issuer.begin(), issuer.end()));
  }
  return EntriesProblem(path, unknown_critical, issuer_unreadable);
}

void RefuseUnusable(const pki::Problem& problem) {
  if (problem.code != pki::ProblemCode::kNone) Refusal(FromUtf8(ProblemText(problem)));
}

void WarnUnusable(const pki::Problem& problem) {
  if (problem.code == pki::ProblemCode::kNone) return;
  std::cerr << "ostrel: "
            << Format(_("warning: %s; indexed all the same (crl check and verify refuse it)"),
                      {FromUtf8(ProblemText(problem))})
            << '\n';
}

}  // namespace ostrel
