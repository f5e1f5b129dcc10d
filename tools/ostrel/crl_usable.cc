// Lists crl check may not read any status from.

#include "ostrel/crl_usable.h"

#include <iostream>

#include "ostrel/cli.h"
#include "ostrel/i18n.h"
#include "ostrel/problem_text.h"
#include "ostrel/terminal_text.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"

namespace ostrel {
namespace {

pki::Problem HeaderProblem(const std::string& path, const X509_CRL* header, bool deltas_apply) {
  const pki::CrlFacts facts = pki::ReadCrlFacts(header);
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
  return HeaderProblem(path, crl.Native(), deltas_apply);
}

pki::Problem IndexHeaderProblem(const std::string& path, const crlindex::CrlIndexInfo& info) {
  const pki::X509CrlPtr header = pki::RecordedCrlHeader(info);
  if (header == nullptr) {
    InputError(Format(_("%s: the index's header cannot be encoded"), {DisplayName(path)}));
  }
  return HeaderProblem(path, header.get(), false);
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
