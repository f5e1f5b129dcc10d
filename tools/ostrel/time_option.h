// The time options of the commands (--at): what the user may type for a time.

#ifndef OSTREL_TOOLS_OSTREL_TIME_OPTION_H_
#define OSTREL_TOOLS_OSTREL_TIME_OPTION_H_

#include <ctime>
#include <string>

namespace ostrel {

// The time of --at: RFC 3339 (2024-05-01T12:00:00Z, fractions of a second ignored, an
// offset +02:00 or Z; a space or t for the T), a date alone (2024-05-01, midnight UTC) or
// @SECONDS since 1970; a usage error otherwise.
std::time_t ParseAtTime(const std::string& text);

// The help of --at, shared by the commands that take it.
extern const char* const kAtHelp;  // translate with _()

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_TIME_OPTION_H_
