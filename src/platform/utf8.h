#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Decodes the code point at text[pos] of valid UTF-8 and advances pos.
char32_t next_code_point(std::string_view text, size_t& pos);

}  // namespace platform
