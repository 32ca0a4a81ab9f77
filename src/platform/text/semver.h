#pragma once
// Semantic versions (major.minor.patch[-pre][+build]).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::string pre;    // without the '-'
    std::string build;  // without the '+'; ignored in comparisons

    std::string to_string() const;
    bool operator==(const Version& other) const;
    std::strong_ordering operator<=>(const Version& other) const;
};

std::optional<Version> parse_version(std::string_view text);

}  // namespace platform
