// JSON output of the commands (--json): UTF-8 documents on standard output, times in
// ISO 8601 UTC, revocation entries in one shape for every command.

#ifndef OSTREL_TOOLS_OSTREL_JSON_OUTPUT_H_
#define OSTREL_TOOLS_OSTREL_JSON_OUTPUT_H_

#include <openssl/asn1.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"

namespace ostrel {

// Members keep the order they are added in.
using Json = nlohmann::ordered_json;

// For --json: times in RFC 3339 UTC from now on, in messages too
// (SetTimeStyle(TimeStyle::kRfc3339)). Call before any time is read.
void UseUtc();
// True when the process runs in UTC (after UseUtc, or with --utc).
bool InUtc();

// The time as ISO 8601 in UTC ("2124-12-31T23:59:59Z"), or "" when it is not a valid
// time.
std::string IsoTime(const ASN1_TIME* time);
// A Date read in UTC (after UseUtc) as ISO 8601 in UTC.
std::string IsoTime(const OstrelSDK::Common::Date& date);

// IsoTime(time) as JSON, null for a null time; an input error naming path when the time
// is not valid.
Json TimeJson(const std::string& path, const ASN1_TIME* time);

// {"serial", "revocation_date", "reason", "reason_code"} of a CRL entry.
Json EntryJson(const OstrelSDK::Common::X509CRLEntry& entry);

// The document on standard output, indented, then a line break; flushed.
void WriteJson(const Json& document);
// The value on one line of standard output; flushed, so that a reader sees each line as
// it is answered.
void WriteJsonLine(const Json& value);
// The text WriteJsonLine writes, line break included, for a caller's own buffer.
std::string JsonLineText(const Json& value);
// The object head with one more member, key, last: an array of the values next yields
// (it returns false when there are no more), one value per line. The array is written as
// it is made, so a list of a million entries is never held as JSON values.
void WriteJsonWithList(const Json& head, const std::string& key,
                       const std::function<bool(Json& value)>& next);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_JSON_OUTPUT_H_
