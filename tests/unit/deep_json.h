#pragma once
// Deeply nested JSON values for the tests, built without recursion, so that
// only the code under test can recurse on them.

#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

// [[[...]]], `depth` arrays deep.
inline nlohmann::json nested_arrays(size_t depth) {
    nlohmann::json value = nlohmann::json::array();
    for (size_t i = 1; i < depth; ++i) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}
