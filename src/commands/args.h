#pragma once
// Reading a command's page arguments by key, with the texts the page gets
// when an argument is missing or of the wrong kind.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/bridge.h"
#include "platform/result.h"

// Turns one JSON value into a parameter; the error is the reader's inner text.
// A converter may move the value out: each argument is read once, and a
// copy of a deeply nested value would recurse as deep as it nests.
template <class T>
using ArgConverter = platform::Result<T> (*)(nlohmann::json& value);

// "invalid type: integer `5`, expected a string".
platform::Error wrong_type(const nlohmann::json& found, std::string_view expected);

// "invalid length 1, expected struct X with 2 elements".
platform::Error invalid_length(size_t length, std::string_view expected);
// An array read as a record that has more elements than the record has fields.
platform::Error too_many_elements(size_t length);
// "missing field `name`", "duplicate field `name`".
platform::Error missing_field(std::string_view field);
platform::Error duplicate_field(std::string_view field);

// The kind of a JSON value as the wrong-type text names it: null,
// boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

platform::Result<std::string> json_to_string(nlohmann::json& value);
// Integers are accepted and widened.
platform::Result<double> json_to_f64(nlohmann::json& value);
// Any value, null included; moved out of the arguments.
platform::Result<nlohmann::json> json_to_any(nlohmann::json& value);

// The member `key` of the call's argument object; the error is the inner
// text (bytes payload, or missing key; a null member counts as present).
platform::Result<nlohmann::json*> find_arg(platform::Invoke& call, std::string_view key);

// "invalid args `KEY` for command `NAME`: INNER".
platform::Error invalid_args(std::string_view command, std::string_view key,
                             const platform::Error& inner);

template <class T>
platform::Result<T> read_arg(platform::Invoke& call, std::string_view key,
                             ArgConverter<T> convert) {
    auto member = find_arg(call, key);
    if (!member) return invalid_args(call.command, key, member.error());
    platform::Result<T> value = convert(**member);
    if (!value) return invalid_args(call.command, key, value.error());
    return value;
}
