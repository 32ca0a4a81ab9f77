#pragma once
// Strict Base64 (the standard alphabet in its canonical form): no white
// space, no URL-safe symbols, padding exactly as the data needs and zero
// unused bits, so one content has exactly one accepted text. Keys,
// signatures and the page's exports are all written this way.

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Decodes `text` into `out` (replacing what it held, reusing its buffer).
// Errors: "Invalid symbol B, offset N.", "Invalid input length: N",
// "Invalid padding", "Invalid last symbol B, offset N.".
Status decode_base64(std::string_view text, std::string& out);

// The same, for callers that need no reason.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace platform
