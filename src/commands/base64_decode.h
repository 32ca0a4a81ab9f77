#pragma once
// Strict Base64 (the standard alphabet in its canonical form): no white
// space, no URL-safe symbols, padding exactly as the data needs and zero
// unused bits, so one content has exactly one accepted text.

#include <string>
#include <string_view>

#include "platform/result.h"

// Decodes `text` into `out` (replacing what it held, reusing its buffer).
// Errors: "Invalid symbol B, offset N.", "Invalid input length: N",
// "Invalid padding", "Invalid last symbol B, offset N.".
platform::Status decode_base64(std::string_view text, std::string& out);
