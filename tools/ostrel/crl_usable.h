// Whether crl check may read any status at all from a list (RFC 5280 5.2, 5.3: a list
// with a critical extension, or an entry with a critical entry extension, that is not
// processed must not be used to determine status), as verify judges the same list.

#ifndef OSTREL_TOOLS_OSTREL_CRL_USABLE_H_
#define OSTREL_TOOLS_OSTREL_CRL_USABLE_H_

#include <string>
#include <vector>

#include "crlindex/crl_index_file.h"
#include "openssl/crl_loader.h"
#include "openssl/openssl_crl.h"
#include "pki/problem.h"

namespace ostrel {

// Why no status may be read from the CRL read from path (labelled by its display name),
// by its header: what pki::UnusableCrlProblem finds (an extension that cannot be read, a
// critical extension not processed), or, unless deltas_apply (as verify applies a delta
// CRL over its complete CRL), a delta CRL (kDeltaWithoutComplete: crl check answers from
// complete lists alone). kNone when it may be used.
pki::Problem CrlHeaderProblem(const std::string& path, const OpenSslCrl& crl, bool deltas_apply);
// An input error (exit status 2) naming the index at path when no CRL can be made of the
// header it records (a thisUpdate or nextUpdate that is no time in RFC 5280's form, an
// issuer or extensions that do not decode): verify and crl check refuse it alike.
void RefuseIndexHeader(const std::string& path, const crlindex::CrlIndexInfo& info);
// The same as CrlHeaderProblem of the CRL the index at path records, for crl check,
// judged from the header it records (pki::CrlFacts::FromIndex), once RefuseIndexHeader
// has passed it.
pki::Problem IndexCrlProblem(const std::string& path, const crlindex::CrlIndexInfo& info);

// Why no status may be read from the entries of a list: an entry with a critical extension
// not processed (kCrlEntryUnknownCritical), or a certificate issuer that cannot be read
// (kCrlEntryIssuerUnreadable), in the sections a CRL loaded into or in an index's. kNone
// when neither.
pki::Problem SectionsProblem(const std::string& path, const std::vector<CrlSection>& sections);
pki::Problem IndexSectionsProblem(const std::string& path, const crlindex::CrlIndexFile& index);

// Stops the command with the words of problem (a refusal, exit status 1) unless it is
// kNone.
void RefuseUnusable(const pki::Problem& problem);
// crl index's warning of such a problem: the index is written all the same, as a faithful
// record of the CRL, and its readers refuse it as they would the CRL.
void WarnUnusable(const pki::Problem& problem);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CRL_USABLE_H_
