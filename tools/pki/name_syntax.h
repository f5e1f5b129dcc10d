// The syntax of the names certificates carry (RFC 5280 4.2.1.6 and 4.2.1.10): DNS names in
// the preferred name syntax, email addresses as RFC 5322 mailboxes, URIs as RFC 3986's
// absolute ones, and the forms name constraints may take. Pure functions on text.

#ifndef OSTREL_TOOLS_PKI_NAME_SYNTAX_H_
#define OSTREL_TOOLS_PKI_NAME_SYNTAX_H_

#include <string_view>

namespace ostrel {
namespace pki {

// Where a DNS name stands, which decides the forms it may take beyond plain labels.
enum class DnsForm {
  kHost,            // labels only
  kSubjectAltName,  // labels, the first one may be "*"
  kConstraint,      // labels, or "" (every name), or ".labels" (the subdomains)
};

// True when name is letters, digits and hyphens in labels of 1 to 63 characters that
// neither start nor end with a hyphen, separated by single dots, 253 characters at most,
// no leading or trailing dot, plus what form allows.
bool IsDnsName(std::string_view name, DnsForm form);

// True for an RFC 5322 mailbox (local-part@domain): a dot-atom or quoted-string local part, "@",
// and a domain that IsDnsName accepts as a host.
bool IsMailbox(std::string_view address);

// True for what an rfc822Name constraint may hold: a mailbox, a host, or ".domain".
bool IsEmailConstraint(std::string_view constraint);

// True for an absolute URI (RFC 3986): a scheme, ":", and a scheme-specific part of
// URI characters and well-formed percent escapes; with an authority ("//"), its host is a
// domain name, a dotted address or a bracketed IP literal, and its port digits.
bool IsUri(std::string_view uri);

// True for what a uniformResourceIdentifier constraint may hold: a host or ".domain".
bool IsUriConstraint(std::string_view constraint);

}  // namespace pki
}  // namespace ostrel

#endif  // OSTREL_TOOLS_PKI_NAME_SYNTAX_H_
