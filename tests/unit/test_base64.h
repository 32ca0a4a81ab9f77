/*
 * Encodes bytes as padded standard Base64, packing each three-byte group into a 24-bit value read
 * as four 6-bit indices.
 */
#pragma once
// A plain reference Base64 encoder for tests, canonical by construction.

#include <algorithm>
#include <cstdint>
#include <string>

inline std::string base64_encode(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t j = 0; j < 3; ++j)
            v = v << 8 | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0u);
        // n bytes give n+1 characters, then '=': one byte gives two characters and "==".
        for (size_t j = 0; j < 4; ++j) out += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
    }
    return out;
}
