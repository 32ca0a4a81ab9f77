/*
 * Builds the error texts for page arguments and the converters that pull values out of a call's
 * JSON payload. find_arg locates a member, a converter checks its kind and moves it out, and
 * describe_json_value names a wrong value inside wrong_type's text; invalid_args wraps any inner
 * text with the key and the command name.
 */
#include "commands/args.h"

#include <string>
#include <utility>
#include <variant>

using nlohmann::json;

namespace {

// Never throws, whatever bytes a string holds.
std::string dump(const json& value) {
    // Compact output with non-ASCII characters kept as they are; invalid UTF-8 becomes U+FFFD
    // instead of throwing.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean `" + dump(value) + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + dump(value) + "`";
        case json::value_t::number_float: {
            // A float always shows as one: 2.0, not 2.
            std::string text = dump(value);
            // Only text made of digits and minus signs gets the suffix: "-3" becomes "-3.0", while
            // "1.5" or "1e+20" stay as dumped.
            if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case json::value_t::string: return "string " + dump(value);
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        // Discarded values fall through to "unknown value".
        case json::value_t::discarded: break;
    }
    return "unknown value";
}

platform::Error wrong_type(const json& found, std::string_view expected) {
    return platform::Error{"invalid type: " + describe_json_value(found) + ", expected " +
                           std::string(expected)};
}

platform::Error invalid_length(size_t length, std::string_view expected) {
    return platform::Error{"invalid length " + std::to_string(length) + ", expected " +
                           std::string(expected)};
}

platform::Error too_many_elements(size_t length) {
    return invalid_length(length, "fewer elements in array");
}

platform::Error missing_field(std::string_view field) {
    return platform::Error{"missing field `" + std::string(field) + "`"};
}

platform::Error duplicate_field(std::string_view field) {
    return platform::Error{"duplicate field `" + std::string(field) + "`"};
}

platform::Result<std::string> json_to_string(json& value) {
    if (!value.is_string()) return wrong_type(value, "a string");
    // A moved-from string is left behind, so the same member must not be read twice.
    return std::move(value.get_ref<std::string&>());
}

platform::Result<double> json_to_f64(json& value) {
    // is_number also holds for integers, which become doubles; above 2^53 they can lose precision.
    if (!value.is_number()) return wrong_type(value, "a number");
    return value.get<double>();
}

platform::Result<json> json_to_any(json& value) { return std::move(value); }

platform::Result<json*> find_arg(platform::Invoke& call, std::string_view key) {
    json* args = std::get_if<json>(&call.payload);
    if (!args) {
        return platform::Error{"command " + call.command + " expected a value for key " +
                               std::string(key) + " but the IPC call used a bytes payload"};
    }
    // A payload that is not an object, such as an array or null, reports the key as missing rather
    // than as a wrong type.
    if (args->is_object()) {
        auto it = args->find(key);
        // The pointer points into the call's payload and is valid only as long as the call is.
        if (it != args->end()) return &*it;
    }
    return platform::Error{"command " + call.command + " missing required key " + std::string(key)};
}

platform::Error invalid_args(std::string_view command, std::string_view key,
                             const platform::Error& inner) {
    return platform::Error{"invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + inner.message};
}
