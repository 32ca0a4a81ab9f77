#pragma once
// Reading JSON whose string values can be tens of megabytes (a save's
// exports in Base64). The general reader takes such a string a byte at a
// time, about a second for 50 MB on the main thread; here long plain string
// values are cut out of the text first and copied in whole afterwards.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// String values at least this long, of printable ASCII without '\' (Base64
// is), skip the general reader.
inline constexpr size_t kLongStringBytes = 64 * 1024;

// Exactly what parse_json_text(text) gives.
std::optional<nlohmann::json> parse_json_with_long_strings(std::string_view text);

}  // namespace platform
