#pragma once
// Reading files back in tests, byte for byte.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
