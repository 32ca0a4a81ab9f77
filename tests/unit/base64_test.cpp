/*
 * Tests platform::decode_base64 on the standard alphabet with required "=" padding. It checks
 * round trips of lengths 0 to 69 and of all 256 byte values, refusals that name the bad symbol's
 * byte value and offset, and that a failure leaves no partial output. The two-argument form
 * returns a status and fills a string; the one-argument form returns an optional.
 */
#include "platform/text/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_base64.h"

namespace {

using platform::decode_base64;

// Output starts as "stale", so a success that fails to overwrite it shows in the result. The
// result is "ok:" plus the bytes, or the error message.
std::string outcome(const std::string& text) {
    std::string out = "stale";
    auto status = decode_base64(text, out);
    return status ? "ok:" + out : status.error().message;
}

}  // namespace

TEST(Base64Decode, EveryLengthAndByteRoundTrips) {
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 random(7);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Lengths 0 to 69 hit every remainder mod 3 many times, and so every padding shape.
    for (size_t length = 0; length < 70; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(random());
        std::string out = "stale";
        ASSERT_TRUE(decode_base64(base64_encode(bytes), out)) << base64_encode(bytes);
        EXPECT_EQ(out, bytes) << base64_encode(bytes);
    }
    std::string out;
    ASSERT_TRUE(decode_base64(base64_encode(all), out));
    EXPECT_EQ(out, all);
}

// Symbols are reported as unsigned byte values, so the leading 0xc3 shows as 195. Offsets count
// bytes from 0. The last-symbol cases fail because unused low bits are set, as with "R" after "T".
TEST(Base64Decode, RefusalsCarryTheirTextAndOffset) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", "ok:"},
        {"TWFu", "ok:Man"},
        {"TWE=", "ok:Ma"},
        {"TQ==", "ok:M"},
        // Outside the alphabet: white space, line breaks, URL-safe symbols.
        {"TW Fu", "Invalid symbol 32, offset 2."},
        {"TWFu\n", "Invalid symbol 10, offset 4."},
        {"TWFu\r\nTWFu", "Invalid symbol 13, offset 4."},
        {"TW-u", "Invalid symbol 45, offset 2."},
        {"TW_u", "Invalid symbol 95, offset 2."},
        {"\xc3\xa7QQQ", "Invalid symbol 195, offset 0."},
        {std::string("TW\0u", 4), "Invalid symbol 0, offset 2."},
        // '=' before the last group, in its first two places, or followed by a symbol.
        {"TQ==TWFu", "Invalid symbol 61, offset 2."},
        {"TWE=TQ==", "Invalid symbol 61, offset 3."},
        {"=QQQ", "Invalid symbol 61, offset 0."},
        {"Q===", "Invalid symbol 61, offset 1."},
        {"TWFuQ===", "Invalid symbol 61, offset 5."},
        {"TQ=A", "Invalid symbol 65, offset 3."},
        {"TQ=\n", "Invalid symbol 10, offset 3."},
        {"TWFu=", "Invalid symbol 61, offset 4."},
        // The earliest fault is the one reported.
        {"T!Fu Q", "Invalid symbol 33, offset 1."},
        // A lone last symbol without padding.
        {"Q", "Invalid input length: 1"},
        {"TWFuQ", "Invalid input length: 5"},
        {"TWFuTWFuQ", "Invalid input length: 9"},
        // Padding missing or short.
        {"TQ", "Invalid padding"},
        {"TWE", "Invalid padding"},
        {"TQ=", "Invalid padding"},
        {"TWFuTQ", "Invalid padding"},
        {"TWFuTQ=", "Invalid padding"},
        // Unused bits that are not zero.
        {"TR==", "Invalid last symbol 82, offset 1."},
        {"TWF=", "Invalid last symbol 70, offset 2."},
        {"TWFuTWF=", "Invalid last symbol 70, offset 6."},
        {"//==", "Invalid last symbol 47, offset 1."},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// The last group fails after two groups decode fine, yet the output stays empty and the optional
// form gives nullopt.
TEST(Base64Decode, AFailureLeavesNoPartialOutput) {
    std::string out;
    EXPECT_FALSE(decode_base64("TWFuTWFuTR==", out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(decode_base64("TWFuTWFuTR=="), std::nullopt);
    EXPECT_EQ(decode_base64("TWFuTWE="), "ManMa");
}
