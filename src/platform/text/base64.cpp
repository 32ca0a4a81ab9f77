/*
 * Decodes strict Base64. A compile-time table maps each byte to its six-bit value or kNotSymbol;
 * decode_full_groups writes every group but the last straight into a presized buffer, three bytes
 * per four symbols, and decode_base64 then checks the last group's symbols, padding and unused
 * bits before appending its bytes. Every failure leaves the output empty.
 */
#include "platform/text/base64.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {
namespace {

// Valid values fit in six bits, so this marker's top bits let one mask test catch a bad symbol in
// a group.
constexpr uint8_t kNotSymbol = 0xff;
constexpr char kPad = '=';

constexpr std::array<uint8_t, 256> make_table() {
    std::array<uint8_t, 256> table{};
    table.fill(kNotSymbol);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<uint8_t>(alphabet[i])] = static_cast<uint8_t>(i);
    return table;
}
constexpr std::array<uint8_t, 256> kTable = make_table();

// Casting through uint8_t keeps bytes above 0x7f from going negative, so they index the 256-entry
// table.
uint8_t byte_at(std::string_view text, size_t offset) { return static_cast<uint8_t>(text[offset]); }

Error invalid_symbol(std::string_view text, size_t offset) {
    return Error{"Invalid symbol " + std::to_string(byte_at(text, offset)) + ", offset " +
                 std::to_string(offset) + "."};
}

// The groups before the last one, four symbols to three bytes; the first
// byte outside the alphabet ('=' included) fails with its offset.
Status decode_full_groups(std::string_view text, size_t end, char* out) {
    for (size_t i = 0; i < end; i += 4, out += 3) {
        const uint32_t a = kTable[byte_at(text, i)], b = kTable[byte_at(text, i + 1)],
                       c = kTable[byte_at(text, i + 2)], d = kTable[byte_at(text, i + 3)];
        // Only a failed group is looked up again, to report its first bad byte; e.g. a leading
        // group "QQ=Q" fails at offset 2.
        if (((a | b | c | d) & 0xc0) != 0) {
            for (size_t j = i; j < i + 4; ++j) {
                if (kTable[byte_at(text, j)] == kNotSymbol) return invalid_symbol(text, j);
            }
        }
        const uint32_t bits = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<char>(bits >> 16);
        out[1] = static_cast<char>(bits >> 8);
        out[2] = static_cast<char>(bits);
    }
    return {};
}

}  // namespace

Status decode_base64(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return {};
    // E.g. sizes 5 to 8 give 4, so the last group holds one to four bytes.
    const size_t last = (text.size() - 1) / 4 * 4;  // where the last group starts
    auto fail = [&out](Error error) {
        out.clear();
        return Status(std::move(error));
    };

    out.resize(last / 4 * 3);
    if (auto full = decode_full_groups(text, last, out.data()); !full) return fail(full.error());

    // The last group: symbols, then '=' only, never in its first two places.
    uint32_t bits = 0;
    size_t symbols = 0;
    size_t pads = 0;
    for (size_t i = last; i < text.size(); ++i) {
        const uint8_t value = kTable[byte_at(text, i)];
        // A '=' in the first two places falls through and fails as an invalid symbol, and so does
        // any symbol after a '='.
        if (text[i] == kPad && i - last >= 2) {
            ++pads;
        } else if (value == kNotSymbol || pads > 0) {
            return fail(invalid_symbol(text, i));
        } else {
            bits = bits << 6 | value;
            ++symbols;
        }
    }
    if (pads == 0 && symbols == 1)
        return fail(Error{"Invalid input length: " + std::to_string(text.size())});
    if (symbols + pads != 4) return fail(Error{"Invalid padding"});

    // 2 symbols carry one byte and 4 spare bits, 3 carry two bytes and 2.
    const size_t spare = symbols == 4 ? 0 : symbols == 3 ? 2 : 4;
    // E.g. "TWE=": 3 symbols give bits 79236, whose 2 spare bits are 0; shifted right, 19809
    // yields the bytes 0x4D and 0x61.
    if ((bits & ((1u << spare) - 1)) != 0) {
        const size_t offset = last + symbols - 1;
        return fail(Error{"Invalid last symbol " + std::to_string(byte_at(text, offset)) +
                          ", offset " + std::to_string(offset) + "."});
    }
    bits >>= spare;
    for (size_t left = symbols - 1; left > 0; --left)
        out.push_back(static_cast<char>(bits >> (8 * (left - 1))));
    return {};
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string out;
    if (!decode_base64(text, out)) return std::nullopt;
    return out;
}

}  // namespace platform
