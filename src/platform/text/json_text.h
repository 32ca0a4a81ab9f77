#pragma once
// Reading one JSON text: one value with only JSON white space around it.
// Every reader of JSON that comes from outside goes through here.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The general reader takes a NUL byte as the end of the text and skips a
// byte-order mark before the value, so that "{}" NUL "{{{" reads as {}.
// Neither byte belongs in a JSON text: such a text is refused unread.
bool misread_by_general_reader(std::string_view text);

// The value, or nothing when the text is not exactly one JSON value.
std::optional<nlohmann::json> parse_json_text(std::string_view text);

}  // namespace platform
