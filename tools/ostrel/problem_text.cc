// The words of the verifier's problems.

#include "ostrel/problem_text.h"

#include <iterator>

#include "OstrelSDK/Common/Values.h"
#include "ostrel/i18n.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/problem_words.h"
#include "ostrel/rule_text.h"
#include "ostrel/time_text.h"
#include "pki/crl_scope.h"
#include "pki/sources.h"

namespace ostrel {
namespace {

using pki::Problem;
using pki::ProblemCode;

// Stands in for names.front(), which is undefined on an empty list. A problem without names gives
// "", so the message keeps its wording with a gap where the name would be.
std::string FirstName(const Problem& problem) {
  return problem.names.empty() ? "" : problem.names.front();
}

// Reads value as seconds since 1970. The same field holds a fetch failure, a verdict, a depth
// bound or a reason mask for other codes, so call this only for a code whose value is a time.
std::string TimeOf(const Problem& problem) {
  return TimeText(static_cast<std::time_t>(problem.value));
}

// The responder an OCSP response's ResponderID names: by name, or by its key's hash.
std::string ResponderIdText(const Problem& problem) {
  // An empty first name counts as no name, whether the list is empty or its first element is "".
  // That lets kOcspResponderIdMismatch keep the signer in names[1] while names[0] is empty and the
  // key hash is in detail.
  if (!FirstName(problem).empty()) return FirstName(problem);
  return Format(_("the key of SHA-1 hash %s"), {problem.detail});
}

// Why the CRL's issuer cannot be trusted, for the codes of the issuer checks: the CRL is
// "it" after its label, or "the CRL" when it is spoken of alone (CrlTrustText). Other
// codes have none.
template <ProblemCode Code>
std::string TrustWords(const Problem& /*problem*/, bool /*alone*/) {
  // Gives kTrustWords something to point at for a code that is not specialized below. The empty
  // result is what CrlTrustText returns for such a code. A new specialization must stand above
  // kTrustWords, because the table's use of the template would otherwise come first.
  return "";
}

// Both forms are whole messages, not a shared text with the subject swapped in, so each can be
// translated as a sentence of its own. The other specializations that look at alone do the same.
template <>
std::string TrustWords<ProblemCode::kCrlIssuerUnknown>(const Problem& problem, bool alone) {
  return Format(alone ? _("the CRL's issuer %s is not a trusted CA, nor has a certificate "
                          "here to check its signature with")
                      : _("its issuer %s is not a trusted CA, nor has a certificate here "
                          "to check its signature with"),
                {FirstName(problem)});
}

// For a CRL a.crl and the name CN=X, NotTrusted yields "the CRL a.crl is not trusted: its
// authority key identifier matches no certificate of CN=X", while CrlTrustText yields "the CRL's
// authority key identifier matches no certificate of CN=X".
template <>
std::string TrustWords<ProblemCode::kCrlAkiMismatch>(const Problem& problem, bool alone) {
  return Format(alone ? _("the CRL's authority key identifier matches no certificate of %s")
                      : _("its authority key identifier matches no certificate of %s"),
                {FirstName(problem)});
}

template <>
std::string TrustWords<ProblemCode::kCrlSignatureFails>(const Problem& problem, bool alone) {
  return Format(alone ? _("the CRL's signature does not verify with the key of %s")
                      : _("its signature does not verify with the key of %s"),
                {FirstName(problem)});
}

template <>
std::string TrustWords<ProblemCode::kCrlSignerCannotSignCrls>(const Problem& problem, bool alone) {
  return Format(alone ? _("the CRL is signed by %s, whose key usage does not allow signing "
                          "CRLs")
                      : _("it is signed by %s, whose key usage does not allow signing CRLs"),
                {FirstName(problem)});
}

// The sentence never refers back to the CRL, so one wording serves both after a label and alone.
template <>
std::string TrustWords<ProblemCode::kCrlSignersNestTooDeep>(const Problem& /*problem*/,
                                                            bool /*alone*/) {
  return _("the paths of CRL issuers nest too deeply");
}

// Here value holds a pki::Verdict, detail an optional addition to it, and cause the problem found
// with the issuer's certificate. The result reads as name, verdict with the detail in parentheses,
// then the words of the cause.
template <>
std::string TrustWords<ProblemCode::kCrlSignerNotValid>(const Problem& problem, bool alone) {
  std::string verdict = pki::VerdictName(static_cast<pki::Verdict>(problem.value));
  if (!problem.detail.empty()) verdict += " (" + problem.detail + ")";
  // Goes back through ProblemText, so the cause may be of any code and may carry a cause of its
  // own. The recursion ends at a problem without a cause, which means a chain of causes must not
  // loop. A null cause fills the last placeholder with "".
  const std::string cause = problem.cause != nullptr ? ProblemText(*problem.cause) : "";
  return Format(alone ? _("the CRL's issuer's certificate %s is %s: %s")
                      : _("its issuer's certificate %s is %s: %s"),
                {FirstName(problem), verdict, cause});
}

template <>
std::string TrustWords<ProblemCode::kCrlSignerOtherAnchor>(const Problem& problem, bool alone) {
  return Format(alone ? _("the CRL's issuer's certificate %s validates to another trust "
                          "anchor")
                      : _("its issuer's certificate %s validates to another trust anchor"),
                {FirstName(problem)});
}

// The count comes from limit, not value. The ProblemWords specialization of the same code uses
// these words only when the problem names a CRL; otherwise it speaks of the certificate's own
// path.
template <>
std::string TrustWords<ProblemCode::kBudgetExhausted>(const Problem& problem, bool alone) {
  return Format(alone ? _("the CRL's issuer was not checked: path building gave up after %s "
                          "signature checks")
                      : _("its issuer was not checked: path building gave up after %s "
                          "signature checks"),
                {std::to_string(problem.limit)});
}

// Needs no name, since the fault lies in the CRL itself and not with its issuer. For the same
// reason the ProblemWords specialization wraps these words in "is not valid" instead of going
// through NotTrusted.
template <>
std::string TrustWords<ProblemCode::kCrlSignatureAlgorithmMismatch>(const Problem& /*problem*/,
                                                                    bool alone) {
  return alone ? _("the CRL's signature algorithm differs from the one inside its signed part")
               : _("its signature algorithm differs from the one inside its signed part");
}

// What went wrong getting something from a URL (FetchFailureOf fields: the failure in
// value, the number it names in limit, what else it names in detail).
std::string FailureWords(const Problem& problem) {
  // Formatted once for the cases that show a number. What it counts depends on the failure:
  // fetches, an HTTP status, milliseconds, bytes or redirects.
  const std::string number = std::to_string(problem.limit);
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new FetchFailure without words. A value that matches no case falls through to the return
  // after the switch.
  switch (static_cast<pki::FetchFailure>(problem.value)) {
    case pki::FetchFailure::kSchemeNotFetched:
      return _("only http and https URLs are fetched");
    case pki::FetchFailure::kFetchLimit:
      return Format(_("the %s fetches allowed for one certificate were made"), {number});
    case pki::FetchFailure::kInvalidUrl:
      return _("it is not a URL that can be fetched");
    case pki::FetchFailure::kHttpStatus:
      return Format(_("the server answered HTTP status %s"), {number});
    case pki::FetchFailure::kTimeout:
      return Format(_("no whole answer within %s ms (--fetch-timeout)"), {number});
    case pki::FetchFailure::kTooLarge:
      return Format(_("the answer is larger than %s bytes (--max-crl-size)"), {number});
    case pki::FetchFailure::kIncomplete:
      return _("the connection closed before the whole answer came");
    case pki::FetchFailure::kRefusedAddress:
      // In this case limit is a flag, not a number to print: nonzero means the address was refused
      // for not being public, zero that it is of a kind refused unless a block is allowed. Detail
      // is the address in both.
      return problem.limit != 0
                 ? Format(_("its address %s is not a public one (--fetch-public-only)"),
                          {problem.detail})
                 : Format(_("its address %s is refused: loopback, link-local and unspecified "
                            "addresses are not fetched from (--fetch-allow CIDR allows a block)"),
                          {problem.detail});
    // Uses both fields: limit is the number of redirects allowed and detail the target of the one
    // that was not followed.
    case pki::FetchFailure::kTooManyRedirects:
      return Format(_("more than %s redirects (the next to %s)"), {number, problem.detail});
    case pki::FetchFailure::kRefusedRedirect:
      return Format(_("it redirects to %s, and only http and https URLs are fetched"),
                    {problem.detail});
    case pki::FetchFailure::kResolveFailed:
      return _("its host name does not resolve");
    case pki::FetchFailure::kConnectFailed:
      return Format(_("no connection could be made (%s)"), {problem.detail});
    case pki::FetchFailure::kTlsFailed:
      return Format(_("TLS failed (%s)"), {problem.detail});
    // Detail is the Content-Type of the answer. When it is empty the parentheses are left out, so
    // that the message does not show an empty pair.
    case pki::FetchFailure::kNotCrl:
      return problem.detail.empty()
                 ? std::string(_("the answer is not a CRL"))
                 : Format(_("the answer is not a CRL (Content-Type %s)"), {problem.detail});
    case pki::FetchFailure::kNotCertificate:
      return _("the answer is not a certificate, a PEM bundle of them or a certs-only PKCS#7");
    case pki::FetchFailure::kNotIssuer:
      return _("no certificate there issued it");
    // Leaves the switch for the return below it, where detail is the whole message.
    case pki::FetchFailure::kOther:
      break;
  }
  // Passed on as it stands, without translation, so whoever fills detail for kOther must put a
  // complete phrase there.
  return problem.detail;
}

// The words of an issuer check's code: the CRL, then why it is not trusted.
template <ProblemCode Code>
std::string NotTrusted(const Problem& problem) {
  // Asks for the form that is not alone, because the label before the colon has already named the
  // CRL. Code is a template argument, not read from problem.code, so a caller has to name the code
  // it is specialized for.
  return Format(_("the CRL %s is not trusted: %s"),
                {problem.crl, TrustWords<Code>(problem, false)});
}

// The words of a scope code: the CRL, then what it covers instead.
std::string NotCovered(const Problem& problem, const char* scope) {
  // The scope text goes in unchanged, so callers pass it already translated, as the kCrlScope
  // codes below do with _().
  return Format(_("the CRL %s does not cover it: %s"), {problem.crl, scope});
}

// The CRL trust words of every code, in the table's order.
constexpr std::string (*kTrustWords[])(const Problem&, bool) = {
#define OSTREL_TRUST_WORDS(code, ...) &TrustWords<ProblemCode::code>,
    OSTREL_PKI_PROBLEM_CODES(OSTREL_TRUST_WORDS)
#undef OSTREL_TRUST_WORDS
};

}  // namespace

// A specialization like this one and those that follow must stand above kWords, whose entries name
// ProblemWords for each code of the table. The text for no problem is empty, so a cause of kNone
// adds nothing to the message around it.
template <>
std::string ProblemWords<ProblemCode::kNone>(const Problem& /*problem*/) {
  return "";
}

// Detail is shown as it is and not looked up for translation.
template <>
std::string ProblemWords<ProblemCode::kLibcrypto>(const Problem& problem) {
  return problem.detail;
}

// The time in value is the end of the validity period here, and its start in kNotYetValid below.
// Swapping them would give a plausible but false date.
template <>
std::string ProblemWords<ProblemCode::kExpired>(const Problem& problem) {
  return Format(_("expired on %s"), {TimeOf(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kNotYetValid>(const Problem& problem) {
  return Format(_("not yet valid (from %s)"), {TimeOf(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kKeyParametersMissing>(const Problem& /*problem*/) {
  return _(
      "its DSA key lacks its domain parameters, and no issuer given that signed it has "
      "them");
}

// Detail is the name of the extension type that occurs twice.
template <>
std::string ProblemWords<ProblemCode::kExtensionRepeated>(const Problem& problem) {
  return Format(_("it has two %s extensions; RFC 5280 section 4.2 allows one of each type"),
                {problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kBudgetExhausted>(const Problem& problem) {
  // One code serves two situations, told apart by crl alone. When it is set, the checks ran out
  // while the CRL's issuer was being checked; when it is empty, while the certificate's path was
  // being built. A problem about a CRL must therefore carry the CRL's label, or the message blames
  // the wrong path.
  if (!problem.crl.empty()) return NotTrusted<ProblemCode::kBudgetExhausted>(problem);
  return Format(_("path building gave up after %s signature checks"),
                {std::to_string(problem.limit)});
}

// The names list has two roles here: names[0] is the issuer, and the elements after it are URLs
// where its certificate is published. Detail is the key identifier, left out of the text when
// empty.
template <>
std::string ProblemWords<ProblemCode::kIssuerNotFound>(const Problem& problem) {
  // Which issuer is missing, by name and key identifier, and where it may be fetched.
  std::string text =
      problem.detail.empty()
          ? Format(_("its issuer %s is not among the certificates given"), {FirstName(problem)})
          : Format(_("its issuer %s (key identifier %s) is not among the certificates given"),
                   {FirstName(problem), problem.detail});
  // Starts at 1 to skip the issuer's name. With names {CN=X, URL A, URL B} the loop adds two
  // clauses, one for URL A and one for URL B; with one name or none it adds nothing.
  for (std::size_t i = 1; i < problem.names.size(); ++i) {
    text += Format(_("; its issuer's certificate is published at %s"), {problem.names[i]});
  }
  // Comes after the loop so that the hint appears once however many URLs there are, and not at all
  // when there is nothing to fetch.
  if (problem.names.size() > 1) text += _(" (--fetch fetches it)");
  return text;
}

template <>
std::string ProblemWords<ProblemCode::kIssuerFetchFailed>(const Problem& problem) {
  // Unlike kIssuerNotFound, this code has its URL in urls and not after the issuer in names.
  const std::string url = problem.urls.empty() ? "" : problem.urls.front();
  // With this failure no request was made because of the URL's scheme, so the text says "was not
  // fetched". Other failures come from an attempt or its limits and are worded as a fetch that
  // failed. The kCrlFetchFailed words make the same distinction.
  if (problem.value == static_cast<long long>(pki::FetchFailure::kSchemeNotFetched)) {
    return Format(_("its issuer %s is not among the certificates given, and %s was not "
                    "fetched: %s"),
                  {FirstName(problem), url, FailureWords(problem)});
  }
  return Format(_("its issuer %s is not among the certificates given, and fetching it from %s "
                  "failed: %s"),
                {FirstName(problem), url, FailureWords(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kIssuerSignatureFails>(const Problem& problem) {
  return Format(_("no certificate given of its issuer %s verifies its signature"),
                {FirstName(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kSelfSignedNotTrusted>(const Problem& /*problem*/) {
  return _("it is self-signed and not a trust anchor");
}

// The bound is in value here, while kBudgetExhausted has its number in limit.
template <>
std::string ProblemWords<ProblemCode::kDepthExceeded>(const Problem& problem) {
  return Format(_("path building stopped at the bound of %s intermediate certificates "
                  "(--max-depth), with issuers of it left to try"),
                {std::to_string(problem.value)});
}

template <>
std::string ProblemWords<ProblemCode::kSignatureFailure>(const Problem& problem) {
  return Format(_("its signature does not verify (%s)"), {problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kNotCa>(const Problem& /*problem*/) {
  return _("it issues certificates but is not a valid CA certificate");
}

template <>
std::string ProblemWords<ProblemCode::kPathLengthExceeded>(const Problem& /*problem*/) {
  return _("the path below it is longer than its path length constraint allows");
}

template <>
std::string ProblemWords<ProblemCode::kNameNotPermitted>(const Problem& /*problem*/) {
  return _("a name of it is outside the permitted subtrees of a CA's name constraints");
}

template <>
std::string ProblemWords<ProblemCode::kNameExcluded>(const Problem& /*problem*/) {
  return _("a name of it is inside an excluded subtree of a CA's name constraints");
}

template <>
std::string ProblemWords<ProblemCode::kNameConstraintUnsupported>(const Problem& problem) {
  return Format(_("a CA's name constraints cannot be checked against its names (%s)"),
                {problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kNoExplicitPolicy>(const Problem& /*problem*/) {
  return _("the path has no acceptable certificate policy, and one is required");
}

template <>
std::string ProblemWords<ProblemCode::kPolicyExtensionInvalid>(const Problem& /*problem*/) {
  return _("its policy extensions are invalid");
}

template <>
std::string ProblemWords<ProblemCode::kKeyCertSignNotAsserted>(const Problem& /*problem*/) {
  return _("its key usage does not allow signing certificates (keyCertSign)");
}

template <>
std::string ProblemWords<ProblemCode::kPurposeRefused>(const Problem& /*problem*/) {
  return _("it is not valid for the purpose asked");
}

template <>
std::string ProblemWords<ProblemCode::kUnhandledCriticalExtension>(const Problem& /*problem*/) {
  return _("it has a critical extension that is not processed");
}

// An extension that could not be named leaves detail empty, and the message then speaks of one of
// the extensions instead of showing a blank name.
template <>
std::string ProblemWords<ProblemCode::kExtensionInvalid>(const Problem& problem) {
  if (problem.detail.empty()) return _("libcrypto refuses one of its extensions");
  return Format(_("libcrypto refuses its %s extension"), {problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kKeyParametersNull>(const Problem& /*problem*/) {
  return _(
      "its DSA key has NULL parameters; RFC 3279 section 2.3.2 has them omitted when "
      "inherited");
}

template <>
std::string ProblemWords<ProblemCode::kPathNotFollowed>(const Problem& /*problem*/) {
  return _("libcrypto validated another chain than the path built");
}

// Two numbers travel in one problem: value is the revocation time and limit the CRL's reason code.
// With limit 1 the parentheses hold "keyCompromise"; a code that has no name is shown by
// ReasonName as "reason N".
template <>
std::string ProblemWords<ProblemCode::kRevoked>(const Problem& problem) {
  return Format(_("revoked on %s (%s)"),
                {TimeOf(problem), ReasonName(static_cast<int>(problem.limit))});
}

template <>
std::string ProblemWords<ProblemCode::kListedInStaleCrl>(const Problem& problem) {
  return Format(_("listed in the CRL %s, which is out of date"), {problem.crl});
}

template <>
std::string ProblemWords<ProblemCode::kCrlWithoutNextUpdate>(const Problem& problem) {
  return Format(_("the CRL %s gives no next update"), {problem.crl});
}

template <>
std::string ProblemWords<ProblemCode::kStatusNotDetermined>(const Problem& /*problem*/) {
  return _("revocation status not determined");
}

template <>
std::string ProblemWords<ProblemCode::kRevocationFailure>(const Problem& problem) {
  return problem.detail;
}

template <>
std::string ProblemWords<ProblemCode::kDistributionPointsRepeated>(const Problem& /*problem*/) {
  return _("repeated CRL distribution points extension");
}

template <>
std::string ProblemWords<ProblemCode::kDistributionPointsMalformed>(const Problem& /*problem*/) {
  return _("malformed CRL distribution points extension");
}

// Here names are the issuers a CRL could have come from, and urls the places where the certificate
// says it is published. Both may have several elements, and the second may be empty, which selects
// the message.
template <>
std::string ProblemWords<ProblemCode::kNoCrl>(const Problem& problem) {
  std::string names;
  // Folds the list from the left: A, B, C become "A", then "A or B", then "A or B or C". The
  // joining word is part of a translated pattern, so it follows the language of the rest of the
  // message.
  for (const std::string& name : problem.names) {
    names = names.empty() ? name : Format(_("%s or %s"), {names, name});
  }
  // Where the certificate says its CRL is, and what the user can do about it.
  std::string urls;
  for (const std::string& url : problem.urls) {
    urls = urls.empty() ? url : Format(_("%s or %s"), {urls, url});
  }
  // Without a URL, --fetch would have nothing to go to, so the advice is to give the CRL with
  // --crl. With one, the advice is --fetch. Both mention --no-crl-check.
  if (urls.empty()) {
    return Format(_("no CRL from %s (give it with --crl, or check the path only with "
                    "--no-crl-check)"),
                  {names});
  }
  return Format(_("no CRL from %s; the certificate's CRL is published at %s (--fetch fetches "
                  "it; --no-crl-check checks the path only)"),
                {names, urls});
}

template <>
std::string ProblemWords<ProblemCode::kCrlFetchFailed>(const Problem& problem) {
  // A scheme that is not fetched means no attempt was made, so the word "failed" is avoided. In
  // this code crl is the label of what was to be fetched.
  if (problem.value == static_cast<long long>(pki::FetchFailure::kSchemeNotFetched)) {
    return Format(_("the CRL %s was not fetched: %s"), {problem.crl, FailureWords(problem)});
  }
  return Format(_("fetching the CRL %s failed: %s"), {problem.crl, FailureWords(problem)});
}

// Value is a set of reason bits, turned into names by ReasonMaskText. The cast gives it back the
// unsigned type that a mask has there.
template <>
std::string ProblemWords<ProblemCode::kReasonsUncovered>(const Problem& problem) {
  return Format(_("the CRLs that serve leave reasons uncovered: %s"),
                {pki::ReasonMaskText(static_cast<unsigned>(problem.value))});
}

template <>
std::string ProblemWords<ProblemCode::kDeltaWithoutComplete>(const Problem& problem) {
  return Format(_("the delta CRL %s serves only over a complete CRL, and none serves"),
                {problem.crl});
}

template <>
std::string ProblemWords<ProblemCode::kCrlScopeOtherPoint>(const Problem& problem) {
  return NotCovered(problem, _("its distribution point is not one the certificate names"));
}

// The names are in the order found, then expected, and the message shows them the other way round.
// With names {CN=B, CN=A} it reads "is not from CN=A: its issuer is CN=B".
template <>
std::string ProblemWords<ProblemCode::kCrlFetchedOtherIssuer>(const Problem& problem) {
  // The second name is checked for separately, because FirstName covers only the first. Indexing a
  // shorter list would be undefined.
  const std::string expected = problem.names.size() > 1 ? problem.names[1] : "";
  return Format(_("the CRL fetched from %s is not from %s: its issuer is %s"),
                {problem.crl, expected, FirstName(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kCrlScopeOnlyUser>(const Problem& problem) {
  return NotCovered(problem, _("it covers only end-entity certificates"));
}

template <>
std::string ProblemWords<ProblemCode::kCrlScopeOnlyCa>(const Problem& problem) {
  return NotCovered(problem, _("it covers only CA certificates"));
}

template <>
std::string ProblemWords<ProblemCode::kCrlScopeOnlyAttribute>(const Problem& problem) {
  return NotCovered(problem, _("it covers only attribute certificates"));
}

template <>
std::string ProblemWords<ProblemCode::kCrlMalformed>(const Problem& problem) {
  return Format(_("the CRL %s is malformed: %s"), {problem.crl, problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kCrlUnknownCritical>(const Problem& problem) {
  return Format(_("the CRL %s has a critical extension this tool does not process (%s)"),
                {problem.crl, problem.detail});
}

// Takes the explanation from TrustWords so that this message and CrlTrustText cannot drift apart,
// but introduces it as "not valid", since no issuer's trust is in question.
template <>
std::string ProblemWords<ProblemCode::kCrlSignatureAlgorithmMismatch>(const Problem& problem) {
  return Format(
      _("the CRL %s is not valid: %s"),
      {problem.crl, TrustWords<ProblemCode::kCrlSignatureAlgorithmMismatch>(problem, false)});
}

// The time in value is the CRL's this update here, and its next update in kCrlOutOfDate.
template <>
std::string ProblemWords<ProblemCode::kCrlNotYetValid>(const Problem& problem) {
  return Format(_("the CRL %s is not yet valid (this update %s)"), {problem.crl, TimeOf(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kCrlOutOfDate>(const Problem& problem) {
  return Format(_("the CRL %s is out of date (next update %s)"), {problem.crl, TimeOf(problem)});
}

// From here to kCrlSignerOtherAnchor the codes share the NotTrusted frame and differ only in the
// template argument, which must be the same code as the specialization's. A new issuer check needs
// three things: an entry in the code table, its TrustWords and a function like these.
template <>
std::string ProblemWords<ProblemCode::kCrlIssuerUnknown>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlIssuerUnknown>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlAkiMismatch>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlAkiMismatch>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlSignatureFails>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlSignatureFails>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlSignerCannotSignCrls>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlSignerCannotSignCrls>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlSignersNestTooDeep>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlSignersNestTooDeep>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlSignerNotValid>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlSignerNotValid>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlSignerOtherAnchor>(const Problem& problem) {
  return NotTrusted<ProblemCode::kCrlSignerOtherAnchor>(problem);
}

template <>
std::string ProblemWords<ProblemCode::kCrlEntryIssuerUnreadable>(const Problem& problem) {
  return Format(_("the CRL %s cannot be used: an entry's certificate issuer cannot be read"),
                {problem.crl});
}

template <>
std::string ProblemWords<ProblemCode::kCrlEntryUnknownCritical>(const Problem& problem) {
  return Format(_("the CRL %s cannot be used: an entry has a critical extension this tool "
                  "does not process"),
                {problem.crl});
}

// Detail says what is malformed in the entry; the two codes above have no such detail to show.
template <>
std::string ProblemWords<ProblemCode::kCrlEntryMalformed>(const Problem& problem) {
  return Format(_("the CRL %s cannot be used: malformed entry (%s)"),
                {problem.crl, problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kOcspMalformed>(const Problem& problem) {
  return Format(_("the OCSP response cannot be read: %s"), {problem.detail});
}

// This and the four functions after it word the error statuses of an OCSP response. The word in
// parentheses is the status name of RFC 6960, which helps when searching a responder's logs or
// documentation.
template <>
std::string ProblemWords<ProblemCode::kOcspMalformedRequest>(const Problem& /*problem*/) {
  return _("the OCSP responder found the request malformed (malformedRequest)");
}

template <>
std::string ProblemWords<ProblemCode::kOcspInternalError>(const Problem& /*problem*/) {
  return _("the OCSP responder reports an internal error (internalError)");
}

template <>
std::string ProblemWords<ProblemCode::kOcspTryLater>(const Problem& /*problem*/) {
  return _("the OCSP responder cannot answer now (tryLater)");
}

template <>
std::string ProblemWords<ProblemCode::kOcspSigRequired>(const Problem& /*problem*/) {
  return _("the OCSP responder answers signed requests only (sigRequired)");
}

template <>
std::string ProblemWords<ProblemCode::kOcspUnauthorized>(const Problem& /*problem*/) {
  return _("the OCSP responder may not answer for the certificate (unauthorized)");
}

template <>
std::string ProblemWords<ProblemCode::kOcspAnswerForAnotherCertificate>(
    const Problem& /*problem*/) {
  return _("the OCSP response is an answer for another certificate");
}

template <>
std::string ProblemWords<ProblemCode::kOcspNonceMismatch>(const Problem& /*problem*/) {
  return _("the OCSP response's nonce is not the request's");
}

template <>
std::string ProblemWords<ProblemCode::kOcspUnknownCritical>(const Problem& problem) {
  return Format(_("the OCSP response has a critical extension this tool does not process (%s)"),
                {problem.detail});
}

template <>
std::string ProblemWords<ProblemCode::kOcspNotYetValid>(const Problem& problem) {
  return Format(_("the OCSP response is not yet valid (this update %s)"), {TimeOf(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kOcspOutOfDate>(const Problem& problem) {
  return Format(_("the OCSP response is out of date (next update %s)"), {TimeOf(problem)});
}

// Both numbers are needed: limit is the greatest age in seconds and value the this update it is
// measured from. In kOcspOutOfDate value is the next update instead, which a response with this
// problem does not have.
template <>
std::string ProblemWords<ProblemCode::kOcspTooOld>(const Problem& problem) {
  return Format(_("the OCSP response gives no next update and is older than %s seconds (this "
                  "update %s)"),
                {std::to_string(problem.limit), TimeOf(problem)});
}

// The responder may be known only by its key hash, so ResponderIdText is used where FirstName
// could leave a gap.
template <>
std::string ProblemWords<ProblemCode::kOcspResponderUnknown>(const Problem& problem) {
  return Format(_("the OCSP response's responder %s is neither the certificate's issuer nor a "
                  "certificate the response includes"),
                {ResponderIdText(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kOcspSignatureFails>(const Problem& problem) {
  return Format(_("the OCSP response's signature does not verify with the key of %s"),
                {FirstName(problem)});
}

// Here names[0] belongs to the responder ID and names[1] to the certificate that signed, so the
// message prints them in reverse order. An empty names[0] makes the second part "the key of SHA-1
// hash" followed by detail.
template <>
std::string ProblemWords<ProblemCode::kOcspResponderIdMismatch>(const Problem& problem) {
  return Format(_("the OCSP response is signed by %s, but its responder ID names %s"),
                {problem.names.size() > 1 ? problem.names[1] : "", ResponderIdText(problem)});
}

// Names hold the responder first and the certificate's issuer second, in the order the message
// shows them.
template <>
std::string ProblemWords<ProblemCode::kOcspResponderNotIssuedByCa>(const Problem& problem) {
  return Format(_("the OCSP responder %s was not issued by the certificate's issuer %s"),
                {FirstName(problem), problem.names.size() > 1 ? problem.names[1] : ""});
}

template <>
std::string ProblemWords<ProblemCode::kOcspResponderNotAuthorized>(const Problem& problem) {
  return Format(_("the OCSP responder %s is not authorized to sign OCSP responses (its extended "
                  "key usage lacks OCSPSigning)"),
                {FirstName(problem)});
}

// Differs from kOcspOutOfDate in whose time is meant: value is the end of the responder
// certificate's validity, not a date of the response.
template <>
std::string ProblemWords<ProblemCode::kOcspResponderExpired>(const Problem& problem) {
  return Format(_("the OCSP responder's certificate %s expired on %s"),
                {FirstName(problem), TimeOf(problem)});
}

template <>
std::string ProblemWords<ProblemCode::kOcspResponderNotYetValid>(const Problem& problem) {
  return Format(_("the OCSP responder's certificate %s is not valid before %s"),
                {FirstName(problem), TimeOf(problem)});
}

// Built like kCrlSignerNotValid, with the verdict in value and the words of the cause from a
// nested ProblemText, but detail is not shown here.
template <>
std::string ProblemWords<ProblemCode::kOcspResponderNotValid>(const Problem& problem) {
  const std::string cause = problem.cause != nullptr ? ProblemText(*problem.cause) : "";
  return Format(
      _("the OCSP responder's certificate %s is %s: %s"),
      {FirstName(problem), pki::VerdictName(static_cast<pki::Verdict>(problem.value)), cause});
}

template <>
std::string ProblemWords<ProblemCode::kOcspCertificateUnknown>(const Problem& /*problem*/) {
  return _("the OCSP responder does not know the certificate");
}

namespace {

// The words of every code, in the table's order.
constexpr ProblemWordsFunction kWords[] = {
#define OSTREL_WORDS(code, ...) &ProblemWords<ProblemCode::code>,
    OSTREL_PKI_PROBLEM_CODES(OSTREL_WORDS)
#undef OSTREL_WORDS
};
// ProblemText indexes kWords by ProblemIndex, so the table needs one entry for each code counted.
// Generating it from the same macro list keeps the order; this check catches a difference in the
// number.
static_assert(std::size(kWords) == pki::kProblemCodeCount);
// The trust table also has a slot for codes without trust words, so that both tables take the same
// index.
static_assert(std::size(kTrustWords) == pki::kProblemCodeCount);

}  // namespace

std::string ProblemText(const Problem& problem) {
  // A CRL the profile refuses.
  if (pki::IsProfileCode(problem.code) && !problem.crl.empty()) {
    // Comes before the table lookup because the rule's own words do not say which CRL broke it. A
    // profile code without a CRL goes on to the lookup below and gets no such label.
    return Format(_("the CRL %s is refused: %s"), {problem.crl, RuleProblemText(problem)});
  }
  const std::size_t index = pki::ProblemIndex(problem.code);
  // An index past the table is not an error: it belongs to a code whose words come from
  // RuleProblemText. The comparison must stay ahead of the subscript, which would otherwise read
  // beyond the array.
  return index < std::size(kWords) ? kWords[index](problem) : RuleProblemText(problem);
}

std::string ReasonText(const pki::Result& result) {
  // Returns before path is touched, so a result with another verdict may have an empty path. A
  // result of kOk must have at least one certificate in it, because front() is called on it next.
  if (result.verdict != pki::Verdict::kOk) return ProblemText(result.problem);
  const std::string until = TimeText(result.path.front().not_after);
  // Tested before the length of the path, so a lone trust anchor whose revocation was not checked
  // reads "revocation not checked" and not "(a trust anchor)".
  if (!result.revocation_checked) {
    return Format(_("valid until %s, revocation not checked"), {until});
  }
  // A path of one certificate means that the certificate is itself an anchor, so the text says
  // that instead of claiming it is not revoked. With two or more, the checked status is reported.
  return Format(result.path.size() > 1 ? _("valid until %s, not revoked")
                                       : _("valid until %s (a trust anchor)"),
                {until});
}

// Gives the reason without a CRL label, for a caller that speaks of one CRL, hence the true passed
// for alone. The result is "" both for a code in the table without trust words and for one past
// its end, so an empty text means the code is not about trust in a CRL.
std::string CrlTrustText(const Problem& problem) {
  const std::size_t index = pki::ProblemIndex(problem.code);
  return index < std::size(kTrustWords) ? kTrustWords[index](problem, true) : "";
}

}  // namespace ostrel
