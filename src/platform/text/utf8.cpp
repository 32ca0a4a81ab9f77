/*
 * Validates, decodes and re-encodes UTF-8 around one classifier, sequence_at, which reports either
 * the length of a well-formed sequence or the length of the ill-formed prefix to skip.
 * is_valid_utf8 stops at the first ill-formed prefix, next_code_point turns one into U+FFFD and
 * moves one byte, and utf8_lossy copies well-formed sequences unchanged and replaces each
 * ill-formed prefix with one U+FFFD. append_utf8 and to_utf8 go the other way, from code points to
 * bytes.
 */
#include "platform/text/utf8.h"

namespace platform {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed prefix (at least 1).
size_t sequence_at(std::string_view s, size_t i, size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    size_t need = 0;
    // Bounds for the second byte only; narrowing them for E0, ED, F0 and F4 is what rules out
    // overlong forms, surrogates and values above U+10FFFF, while later bytes use the full
    // 0x80–0xBF range.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Lone continuation bytes, C0, C1 and F5–FF cannot start a sequence, so each is a one-byte
        // ill-formed prefix.
        bad = 1;
        return 0;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    if (k > need) return need + 1;
    // k counts the lead byte plus the continuation bytes that fit; for E0 A0 at the end of the
    // input, k reaches 2, so both bytes become one replacement.
    bad = k;
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0, bad = 0; pos < text.size();) {
        size_t len = sequence_at(text, pos, bad);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

char32_t next_code_point(std::string_view text, size_t& pos) {
    size_t bad = 0;
    size_t len = sequence_at(text, pos, bad);
    if (len == 0) {
        // One byte, not `bad` bytes, even when the ill-formed prefix is longer.
        ++pos;
        return 0xFFFD;
    }
    auto byte = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
    };
    char32_t cp;
    switch (len) {
        case 1: cp = byte(0); break;
        // For C3 A9: (0x03 << 6) | 0x29 = 0xE9, that is U+00E9.
        case 2: cp = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
        case 3: cp = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F); break;
        default:
            cp = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                 (byte(3) & 0x3F);
    }
    pos += len;
    return cp;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        size_t bad = 0;
        const size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            // The three UTF-8 bytes of U+FFFD.
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace platform
