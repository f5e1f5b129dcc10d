// Whether a revocation list (a CRL, or the CRL an index was made of) is current at the
// time a command judges it at, and what crl check and crl index do with one that is not:
// stop before any answer, or, with --allow-stale, go on with a warning.

#ifndef OSTREL_TOOLS_OSTREL_CRL_CURRENCY_H_
#define OSTREL_TOOLS_OSTREL_CRL_CURRENCY_H_

#include <ctime>
#include <string>

#include "crlindex/crl_index_file.h"
#include "openssl/openssl_crl.h"
#include "pki/problem.h"

namespace ostrel {

// What a command was asked of its lists' currency.
struct CurrencyRule {
  std::time_t at = 0;        // the time judged at (--at, now by default)
  bool allow_stale = false;  // --allow-stale: use a list that is not current, warning
};

// The rule of --at (now when at is "") and --allow-stale; a usage error for a bad time.
CurrencyRule CurrencyRuleOf(const std::string& at, bool allow_stale);

// Why a list labelled label, of these update times, is not current at time at: this
// update after it (kCrlNotYetValid, value: the this update) or next update, when there is
// one, before it (kCrlOutOfDate, value: the next update), as verify judges a CRL
// (pki::CurrentAt); kNone when it is current.
pki::Problem CurrencyProblem(const std::string& label, long long this_update, bool has_next_update,
                             long long next_update, std::time_t at);
// The same of a CRL read from path (labelled by its display name), and of the CRL an index
// at path records.
pki::Problem CrlCurrencyProblem(const std::string& path, const OpenSslCrl& crl, std::time_t at);
pki::Problem IndexCurrencyProblem(const std::string& path, const crlindex::CrlIndexInfo& info,
                                  std::time_t at);

// Judges the CRL read from path (JudgeCrlCurrency) or the index at path (JudgeIndexCurrency)
// under rule: true when it is current. One that is not stops the command with the reason,
// before any answer (a refusal, exit status 1), unless rule.allow_stale: then a warning on
// standard error, and false. crl check and crl index call it once the list's trust is
// checked, and again for a list they read anew.
bool JudgeCrlCurrency(const std::string& path, const OpenSslCrl& crl, const CurrencyRule& rule);
bool JudgeIndexCurrency(const std::string& path, const crlindex::CrlIndexInfo& info,
                        const CurrencyRule& rule);

// crl check's answer for a certificateHold that a list not current lists (--allow-stale):
// "listed on DATE (certificateHold) in a CRL that is not current"; date as TimeText makes it.
// The hold may have been released since, so it is not a revocation, but not good either.
std::string StaleHoldText(const std::string& date);

// What --at and --allow-stale do, for the help of crl check and crl index.
extern const char* const kAllowStaleHelp;  // translate with _()

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CRL_CURRENCY_H_
