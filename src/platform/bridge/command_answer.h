#pragma once
// The bodies of the bridge's answers: JSON that is always valid UTF-8.
// Writing them never throws, whatever bytes a value or an error text holds.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// A command's success value as JSON; broken UTF-8 in its strings becomes U+FFFD.
std::string answer_body(const nlohmann::json& value);

// An error text as a JSON string, made valid UTF-8 first.
std::string rejection_body(std::string_view error);

}  // namespace platform
