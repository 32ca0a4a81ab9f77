#pragma once
// Pieces of a text between separators; empty pieces are kept.

#include <string_view>
#include <vector>

namespace platform {

inline std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == text.npos ? text.npos : at - start));
        if (at == text.npos) return pieces;
        start = at + 1;
    }
}

}  // namespace platform
