/*
 * Decodes a page call's command name from the request path and parses its arguments from the body.
 * The nesting scan runs before the JSON parser, so a deeply nested body is refused without the
 * parser recursing through it.
 */
#include "platform/bridge/command_request.h"

#include "platform/text/hex_digit.h"
#include "platform/text/json_long_strings.h"
#include "platform/text/utf8.h"

namespace platform {

std::optional<std::string> command_from_path(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string name;
    name.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            name += path[i];
            continue;
        }
        // A "%" needs two more characters: "%4" at the end of the path yields nothing.
        if (i + 2 >= path.size()) return std::nullopt;
        const int high = hex_digit_value(path[i + 1]);
        const int low = hex_digit_value(path[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the byte 'A'.
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::nullopt;
        name += byte;
        i += 2;
    }
    return name;
}

std::string shown_command_name(std::string_view path) {
    if (auto name = command_from_path(path)) return utf8_lossy(*name);
    if (path.starts_with('/')) path.remove_prefix(1);
    return utf8_lossy(path);
}

// Quotes and brackets inside strings are skipped by tracking an escape flag, so "[\"]\"]" counts
// depth 1.
size_t json_nesting(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // Returning as soon as the limit is passed keeps the scan short on a body of thousands
            // of opening brackets.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Result<Payload> parse_arguments(std::string_view body, bool raw) {
    // A raw body is copied byte for byte without the nesting check or parsing.
    if (raw) return Payload{RawPayload(body.begin(), body.end())};
    if (json_nesting(body, kMaxArgumentNesting) > kMaxArgumentNesting) {
        return Error{"the command's arguments nest deeper than " +
                     std::to_string(kMaxArgumentNesting) + " levels"};
    }
    auto json = parse_json_with_long_strings(body);
    if (!json) return Error{"the command's arguments are not JSON"};
    return Payload{std::move(*json)};
}

}  // namespace platform
