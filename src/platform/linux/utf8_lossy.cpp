/*
 * Replaces ill-formed UTF-8 while walking the input one sequence at a time. sequence_at checks the
 * lead byte's class and the allowed range of each continuation byte. utf8_lossy copies well-formed
 * sequences and writes one U+FFFD for each maximal ill-formed prefix.
 */
#include "platform/linux/utf8_lossy.h"

#include <cstddef>

namespace platform::linux_impl {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed prefix (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0, C1 and F5 to FF can never begin a sequence, so they fall to the one-byte bad case.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Raising the floor of the second byte after E0 and F0 rules out overlong forms of three
        // and four bytes.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // Input that ends mid-sequence counts as an ill-formed prefix of the bytes present.
        if (i + k >= s.size()) break;
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
    }
    if (k > need) return need + 1;
    // Example: E2 82 41. 82 passes, 41 fails at k = 2, so bad = 2; E2 82 becomes one U+FFFD and 41
    // ('A') is kept. For F0 80, 80 is below 90, so bad = 1.
    bad = k;
    return 0;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        const std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            // These three bytes are U+FFFD in UTF-8.
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace platform::linux_impl
