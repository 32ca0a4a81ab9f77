/*
 * Refuses a text with a leading byte-order mark or any NUL byte, then parses without exceptions
 * and maps a discarded result to nothing.
 */
#include "platform/text/json_text.h"

namespace platform {

bool misread_by_general_reader(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
}

std::optional<nlohmann::json> parse_json_text(std::string_view text) {
    if (misread_by_general_reader(text)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace platform
