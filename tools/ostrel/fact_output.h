// The facts of certificates, CRLs and their extensions (openssl/cert_facts.h) as text
// lines and as JSON members, for cert show and crl show.

#ifndef OSTREL_TOOLS_OSTREL_FACT_OUTPUT_H_
#define OSTREL_TOOLS_OSTREL_FACT_OUTPUT_H_

#include <openssl/asn1.h>

#include <string>
#include <vector>

#include "openssl/cert_facts.h"
#include "ostrel/json_output.h"

namespace ostrel {

// An ASN.1 time as TimeText (time_text.h) writes it; "invalid time" when it does not
// parse.
std::string TimeText(const ASN1_TIME* time);

// RFC 3339 UTC with milliseconds ("2026-12-25T21:41:09.123Z"); Rfc3339Time (time_text.h)
// without.
std::string IsoMilliseconds(long long milliseconds);

// {"oid", "name"} (name null when libcrypto has none).
Json OidJson(const OidFact& oid);

// {"type", "value"} and, for an otherName, "type_id".
Json GeneralNameJson(const GeneralNameFact& name);

// {"oid", "name", "critical", "der"} and the members of its kind (README "JSON output").
Json ExtensionJson(const ExtensionFact& extension);
Json ExtensionsJson(const std::vector<ExtensionFact>& extensions);

// The extension as text: its heading line ("subjectAltName (2.5.29.17), critical:")
// then its value, each line indented by indent (the value by two more), control
// characters of the values escaped (EscapeControls).
void AppendExtensionText(const ExtensionFact& extension, const std::string& indent,
                         std::string& text);

// The value of an extension on one line ("invalidity date 2025-01-01 00:00:00 +00:00"),
// for CRL entries, control characters escaped.
std::string ExtensionLine(const ExtensionFact& extension);

// "name (oid)", "oid" when libcrypto has no name.
std::string OidText(const OidFact& oid);

// "DNS:example.com"-like text of a name: its type, ':', its value.
std::string GeneralNameText(const GeneralNameFact& name);

// The first extension of extensions with the OID, or null.
const ExtensionFact* FindExtension(const std::vector<ExtensionFact>& extensions,
                                   const std::string& oid);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_FACT_OUTPUT_H_
