#pragma once
// The key of the page API's own calls. A request to the bridge reaches a
// command only when it carries this run's key, which only the page-API script
// holds: what a page sends past it (a worker's fetch, a beacon, a script of
// its own) is refused before its body is read. The engine cannot hand over
// the bytes of a Blob body, and asking for them ends the program.

#include <string>
#include <string_view>

#include "platform/result.h"

// kCallKeyHeader, generated at build time.
#include "build_names.h"

namespace platform {

// A new key for this run: 32 hexadecimal digits from the system's random
// source.
Result<std::string> new_call_key();

// The script with its key written in, where the page-API script leaves the
// place for it; any other script as it is.
std::string with_call_key(std::string_view script, std::string_view key);

// Whether a request's header holds the key, compared in constant time.
bool is_call_key(std::string_view sent, std::string_view key);

}  // namespace platform
