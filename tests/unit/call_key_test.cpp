/*
 * Tests call keys. new_call_key gives 32 lowercase hex digits that differ between calls, and
 * is_call_key accepts only an exact, whole match and never an empty key. with_call_key puts the
 * key, quoted, in place of a placeholder in the first page script and leaves the other scripts
 * unchanged.
 */
#include "platform/bridge/call_key.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/bridge.h"

namespace {

TEST(CallKey, EachRunGetsADifferentKeyOf32HexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto key = platform::new_call_key();
        ASSERT_TRUE(key) << key.error().message;
        ASSERT_EQ(key->size(), 32u);
        EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
        seen.insert(*key);
    }
    // All 64 draws must be distinct.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(CallKey, OnlyTheWholeKeyMatches) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(platform::is_call_key(key, key));
    // Rejected: prefixes, extensions, a one-digit change, uppercase hex, and a changed first
    // character.
    const std::vector<std::string> others = {"",
                                             key.substr(0, 31),
                                             key + "0",
                                             "0123456789abcdef0123456789abcdee",
                                             "0123456789ABCDEF0123456789ABCDEF",
                                             " " + key.substr(1)};
    for (const std::string& sent : others) {
        EXPECT_FALSE(platform::is_call_key(sent, key)) << sent;
    }
    // No key set yet matches nothing, not even an empty header.
    EXPECT_FALSE(platform::is_call_key("", ""));
}

TEST(CallKey, IsWrittenIntoTheCoreScriptOnly) {
    const std::string key = "00112233445566778899aabbccddeeff";
    const auto scripts = platform::page_api_scripts();
    const std::string core = platform::with_call_key(scripts[0], key);
    EXPECT_NE(core.find("\"" + key + "\""), std::string::npos);
    EXPECT_EQ(core.find("%NORVEL_CALL_KEY%"), std::string::npos);
    // The size check shows the placeholder was replaced exactly once and nothing else changed
    // length.
    EXPECT_EQ(core.size(),
              scripts[0].size() - std::string("%NORVEL_CALL_KEY%").size() + key.size());
    for (size_t i = 1; i < scripts.size(); ++i)
        EXPECT_EQ(platform::with_call_key(scripts[i], key), scripts[i]) << i;
}

}  // namespace
