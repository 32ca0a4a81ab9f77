#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Decodes the code point at text[pos] and advances pos; a malformed byte
// gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, size_t& pos);

void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view text);

// Text from raw system bytes (paths, arguments). Each maximal ill-formed
// subsequence becomes one U+FFFD, the usual replacement practice.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform
