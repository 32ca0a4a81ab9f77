#pragma once
// Reading one page call off the bridge: the command name from the request's
// path and the arguments from its body. Pages are outside input: nothing a
// page sends may end the program.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bridge.h"
#include "platform/result.h"

namespace platform {

// Deeper than any real page sends, yet room for a "config" of 4096 bytes
// (at most 2048 levels) inside the argument object. It bounds every
// recursive walk over the value (copies, comparisons, writing it out).
inline constexpr size_t kMaxArgumentNesting = 4096;

// "/window_close" -> "window_close", percent escapes decoded. Nothing for a
// malformed escape or an escaped NUL. The name may be any bytes otherwise;
// the grant check refuses what it does not know.
std::optional<std::string> command_from_path(std::string_view path);

// The name to show in a refusal: the decoded name, or the path as sent when
// it does not decode; valid UTF-8 either way.
std::string shown_command_name(std::string_view path);

// A raw byte body as it is; otherwise JSON, refused unparsed when it nests
// deeper than kMaxArgumentNesting.
Result<Payload> parse_arguments(std::string_view body, bool raw);

// How deep arrays and objects nest in a JSON text (strings skipped); stops
// counting once past `limit`.
size_t json_nesting(std::string_view text, size_t limit);

}  // namespace platform
