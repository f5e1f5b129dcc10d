// JSON output of the commands.

#include "ostrel/json_output.h"

#include <openssl/err.h>

#include <cstring>
#include <ctime>
#include <iostream>

#include "ostrel/cli.h"
#include "ostrel/i18n.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::Date;
using OstrelSDK::Common::X509CRLEntry;

// Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes rather
// than stopping the output.
std::string Dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

void Flush() {
  std::cout.flush();
  // Tested after the flush, since a buffered write can fail only once the bytes leave the buffer.
  if (!std::cout) InputError(_("standard output: write error"));
}

}  // namespace

void UseUtc() { SetTimeStyle(TimeStyle::kRfc3339); }

bool InUtc() { return CurrentTimeStyle() != TimeStyle::kLocal; }

std::string IsoTime(const ASN1_TIME* time) {
  struct tm utc;
  std::memset(&utc, 0, sizeof utc);
  if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1) {
    // A failed parse can leave entries in OpenSSL's error queue, which a later call's error report
    // would pick up.
    ERR_clear_error();
    return "";
  }
  return Rfc3339Time(utc);
}

std::string IsoTime(const Date& date) { return Rfc3339Time(CalendarFields(date)); }

Json TimeJson(const std::string& path, const ASN1_TIME* time) {
  if (time == nullptr) return nullptr;
  const std::string text = IsoTime(time);
  // IsoTime signals an invalid time by empty text; null was answered above, so empty here means
  // invalid.
  if (text.empty()) InputError(Format(_("%s: a time that is not valid"), {DisplayName(path)}));
  return text;
}

Json EntryJson(const X509CRLEntry& entry) {
  Json value;
  value["serial"] = entry.serialNumber;
  value["revocation_date"] = IsoTime(entry.revocationDate);
  value["reason"] = ReasonName(entry.reasonCode);
  value["reason_code"] = entry.reasonCode;
  return value;
}

void WriteJson(const Json& document) {
  std::cout << Dump(document, 2) << '\n';
  Flush();
}

std::string JsonLineText(const Json& value) { return Dump(value, -1) + '\n'; }

void WriteJsonLine(const Json& value) {
  std::cout << Dump(value, -1) << '\n';
  Flush();
}

void WriteJsonWithList(const Json& head, const std::string& key,
                       const std::function<bool(Json& value)>& next) {
  // The head's own text, its closing "\n}" (or the "}" of an empty object) left open.
  std::string text = Dump(head, 2);
  // With indent 2, {"a": 1} ends in "\n}", so two characters go; an empty object is dumped as
  // "{}", so only the brace goes.
  text.erase(text.size() - (head.empty() ? 1 : 2));
  // Dumping the key as a JSON string adds its quotes and escapes. The comma is needed only when
  // head has members before it.
  std::cout << text << (head.empty() ? "\n  " : ",\n  ") << Dump(Json(key), -1) << ": [";
  // One object serves every call, so next receives the previous value back and must overwrite what
  // should not carry over.
  Json value;
  bool any = false;
  while (next(value)) {
    std::cout << (any ? ",\n    " : "\n    ") << Dump(value, -1);
    any = true;
  }
  // An empty list closes on the same line as "[]". The stream is checked once, after next has
  // returned false.
  std::cout << (any ? "\n  ]\n}\n" : "]\n}\n");
  Flush();
}

}  // namespace ostrel
