/*
 * Checks and decodes strict UTF-8 by measuring one sequence at a time. sequence_length is the
 * single gate that both the validator and the decoder rely on.
 */
#include "platform/utf8.h"

namespace platform {

namespace {

// Length of the sequence starting at pos, or 0 when it is malformed.
size_t sequence_length(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) return 1;
    size_t len;
    // These are the bounds for the second byte, narrowed per lead byte. E0 and F0 raise lo to rule
    // out overlong forms, and F4 lowers hi so nothing above U+10FFFF is accepted.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (pos + len > s.size()) return 0;
    if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
    for (size_t i = 2; i < len; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t len = sequence_length(text, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
    size_t len = sequence_length(text, pos);
    // A malformed byte is skipped one at a time and replaced by U+FFFD, so a loop over bad input
    // still ends.
    if (len == 0) {
        ++pos;
        return 0xFFFD;
    }
    auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
    char32_t cp;
    switch (len) {
        case 1: cp = byte(0); break;
        case 2: cp = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
        // For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        case 3: cp = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F); break;
        default:
            cp = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
    pos += len;
    return cp;
}

}  // namespace platform
