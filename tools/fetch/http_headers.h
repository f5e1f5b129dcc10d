// The fields of an HTTP response that a cache of fetched files needs (validators, freshness,
// type), parsed from the header lines: HTTP dates (RFC 9110 5.6.7) and Cache-Control
// (RFC 9111 5.2). Pure values.
//
// Depends on the standard library only.

#ifndef OSTREL_TOOLS_FETCH_HTTP_HEADERS_H_
#define OSTREL_TOOLS_FETCH_HTTP_HEADERS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {
namespace fetch {

// Seconds since 1970-01-01 00:00:00 UTC of an HTTP date in any of its three forms:
// "Sun, 06 Nov 1994 08:49:37 GMT" (IMF-fixdate), "Sunday, 06-Nov-94 08:49:37 GMT"
// (RFC 850) and "Sun Nov  6 08:49:37 1994" (asctime). The day name must be the date's; a
// second of 60 (a leap second) counts as the next minute's first. A two-digit year is the
// one nearest before now + 50 years (now in seconds since 1970), as RFC 9110 asks. nullopt
// for anything else.
std::optional<std::int64_t> ParseHttpDate(std::string_view text, std::int64_t now);

// The directives of Cache-Control that a private cache heeds.
struct CacheControl {
  // max-age in seconds: 0 when its value is not a number (RFC 9111 lets an invalid value
  // count as stale), 2147483648 for a larger one; the first max-age counts.
  std::optional<std::int64_t> max_age;
  bool no_store = false;
  bool no_cache = false;  // also for no-cache="field-names": the response must be revalidated
  bool must_revalidate = false;
};

// The directives of one or more Cache-Control values (each a comma-separated list; names
// are case-insensitive, a value may be quoted). Unknown directives, s-maxage (for shared
// caches) among them, are passed over.
CacheControl ParseCacheControl(const std::vector<std::string>& values);

// A date header field as sent, and as parsed when it parses.
struct DateField {
  std::string text;
  std::optional<std::int64_t> time;  // seconds since 1970; nullopt when the text is no date
};

// The fields of one response used by a cache.
struct ResponseHeaders {
  std::optional<std::string> etag;  // as sent, quotes and any W/ included
  std::optional<DateField> last_modified;
  // An Expires that is present but no date means already expired (RFC 9111 5.3).
  std::optional<DateField> expires;
  std::optional<DateField> date;
  std::optional<std::string> content_type;  // as sent
  std::optional<std::string> location;      // as sent: a redirect's target, maybe relative
  CacheControl cache_control;
  bool has_cache_control = false;
};

// The fields of the header lines (name, value; names in any case, values trimmed of
// spaces and tabs), at the time now (seconds since 1970, for two-digit years). The first
// of repeated ETag, Last-Modified, Expires, Date, Content-Type and Location lines counts;
// the values of every Cache-Control line are read. An ETag, Last-Modified, Content-Type or
// Location holding a control character is dropped, so that it can never be sent back in a
// request.
ResponseHeaders ParseResponseHeaders(const std::vector<std::pair<std::string, std::string>>& lines,
                                     std::int64_t now);

}  // namespace fetch
}  // namespace ostrel

#endif  // OSTREL_TOOLS_FETCH_HTTP_HEADERS_H_
