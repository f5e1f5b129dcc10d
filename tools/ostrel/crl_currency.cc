// The currency of the lists crl check and crl index read.

#include "ostrel/crl_currency.h"

#include <openssl/x509.h>

#include <iostream>

#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/i18n.h"
#include "ostrel/problem_text.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_option.h"
#include "pki/crl_scope.h"
#include "pki/crl_selection.h"

namespace ostrel {
namespace {

// The refusal or the warning for problem (kNone: nothing), and whether the list is current.
bool Judge(const pki::Problem& problem, const CurrencyRule& rule) {
  if (problem.code == pki::ProblemCode::kNone) return true;
  const std::string why = FromUtf8(ProblemText(problem));
  if (!rule.allow_stale) Refusal(Format(_("%s; --allow-stale uses it all the same"), {why}));
  std::cerr << "ostrel: " << Format(_("warning: %s; used all the same (--allow-stale)"), {why})
            << '\n';
  return false;
}

}  // namespace

const char* const kAllowStaleHelp =
    N_("Use a CRL that is out of date or not yet valid at --at, with a warning (else it stops "
       "the command, exit 1)");

CurrencyRule CurrencyRuleOf(const std::string& at, bool allow_stale) {
  CurrencyRule rule;
  rule.at = at.empty() ? std::time(nullptr) : ParseAtTime(at);
  rule.allow_stale = allow_stale;
  return rule;
}

pki::Problem CurrencyProblem(const std::string& label, long long this_update, bool has_next_update,
                             long long next_update, std::time_t at) {
  // The times as the verifier's selection step sees a CRL's, judged by its rule.
  pki::CrlFacts facts;
  facts.this_update = static_cast<std::time_t>(this_update);
  facts.has_next_update = has_next_update;
  facts.next_update = static_cast<std::time_t>(next_update);
  pki::Problem problem;
  if (pki::CurrentAt(facts, at)) return problem;
  problem.crl = label;
  if (facts.this_update > at) {
    problem.code = pki::ProblemCode::kCrlNotYetValid;
    problem.value = this_update;
  } else {
    problem.code = pki::ProblemCode::kCrlOutOfDate;
    problem.value = next_update;
  }
  return problem;
}

pki::Problem CrlCurrencyProblem(const std::string& path, const OpenSslCrl& crl, std::time_t at) {
  const X509_CRL* native = crl.Native();
  long long this_update = 0;
  long long next_update = 0;
  const bool has_next_update = crl.HasNextUpdate();
  // LoadCrl refuses a CRL whose times do not read; one that got here anyway is not current.
  if (!UtcSeconds(X509_CRL_get0_lastUpdate(native), this_update) ||
      (has_next_update && !UtcSeconds(X509_CRL_get0_nextUpdate(native), next_update))) {
    pki::Problem problem;
    problem.code = pki::ProblemCode::kCrlMalformed;
    problem.crl = DisplayName(path);
    problem.detail = "unreadable this or next update";
    return problem;
  }
  return CurrencyProblem(DisplayName(path), this_update, has_next_update, next_update, at);
}

pki::Problem IndexCurrencyProblem(const std::string& path, const crlindex::CrlIndexInfo& info,
                                  std::time_t at) {
  return CurrencyProblem(DisplayName(path), info.this_update, info.has_next_update,
                         info.next_update, at);
}

bool JudgeCrlCurrency(const std::string& path, const OpenSslCrl& crl, const CurrencyRule& rule) {
  return Judge(CrlCurrencyProblem(path, crl, rule.at), rule);
}

bool JudgeIndexCurrency(const std::string& path, const crlindex::CrlIndexInfo& info,
                        const CurrencyRule& rule) {
  return Judge(IndexCurrencyProblem(path, info, rule.at), rule);
}

std::string StaleHoldText(const std::string& date) {
  return Format(_("listed on %s (certificateHold) in a CRL that is not current"), {date});
}

}  // namespace ostrel
