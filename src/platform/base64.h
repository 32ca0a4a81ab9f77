#pragma once
// Standard Base64 (with padding), as keys and signatures are written.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Canonical padding required; white space or anything else after the text fails.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace platform
