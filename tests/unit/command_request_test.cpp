/*
 * Tests the bridge's request handling. command_from_path percent-decodes a URL path after its
 * slash and refuses a NUL or a malformed escape. shown_command_name gives a UTF-8 form for
 * messages, and json_nesting counts bracket depth outside strings. parse_arguments refuses bodies
 * past kMaxArgumentNesting before parsing them, and the answer builders always produce valid UTF-8
 * JSON.
 */
#include "platform/bridge/command_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/bridge/command_answer.h"
#include "platform/grants.h"
#include "platform/text/utf8.h"

using nlohmann::json;

namespace {

TEST(CommandFromPath, DecodesEscapesAndRefusesBrokenOnes) {
    const struct {
        const char* path;
        std::optional<std::string> name;
        std::string shown;  // in a refusal
    } cases[] = {
        {"/window_close", "window_close", "window_close"},
        {"/opener.open_url", "opener.open_url", "opener.open_url"},
        {"/a%2Fb%20c", "a/b c", "a/b c"},
        {"/%c3%a7ay", "çay", "çay"},
        {"", "", ""},
        {"/", "", ""},
        // Bytes that are no UTF-8 decode as they are; shown, they become U+FFFD.
        {"/%FF", "\xFF", "\uFFFD"},
        {"/%C3%28", "\xC3(", "\uFFFD("},
        {"/%C0%AF", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"/%ED%A0%80x", "\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},
        // An escaped NUL and malformed escapes decode to nothing; shown as sent.
        {"/%00", std::nullopt, "%00"},
        {"/window_close%00", std::nullopt, "window_close%00"},
        {"/%", std::nullopt, "%"},
        {"/%4", std::nullopt, "%4"},
        {"/%G1", std::nullopt, "%G1"},
        {"/%%41", std::nullopt, "%%41"},
    };
    // Whatever the path holds, the ACL rejection built from its shown name must be valid UTF-8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::command_from_path(c.path), c.name);
        const std::string shown = platform::shown_command_name(c.path);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(platform::is_valid_utf8(platform::acl_rejection(shown)));
    }
}

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
    const struct {
        const char* text;
        size_t depth;
    } cases[] = {
        {"", 0},
        {"5", 0},
        {"{}", 1},
        {"[[]]", 2},
        {"{\"a\":[1,{\"b\":[]}]}", 4},
        {"[[],[],[]]", 2},
        {"\"[[[{{{\"", 0},
        {"[\"\\\"[[\"]", 1},   // an escaped quote does not end the string
        {"[\"\\\\\",[]]", 2},  // an escaped backslash does
        {"]]]][[", 2},         // stray closers do not go below zero
    };
    // A limit of 100 sits above every case, so full depths come back.
    for (const auto& c : cases) EXPECT_EQ(platform::json_nesting(c.text, 100), c.depth) << c.text;
    // Counting stops at the limit plus one, here 11, so over-deep text is caught without a full
    // scan.
    EXPECT_EQ(platform::json_nesting(std::string(1000, '['), 10), 11u);  // stops past the limit
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The wrapping object adds one level, so nesting kMaxArgumentNesting minus one inside it is
// exactly at the limit.
TEST(ParseArguments, RefusesTooDeepAndBrokenBodiesWithAText) {
    const std::string too_deep = "the command's arguments nest deeper than 4096 levels";
    const struct {
        std::string label;
        std::string body;
        std::optional<std::string> error;
    } cases[] = {
        {"object", "{\"url\":\"x\"}", std::nullopt},
        {"empty", "", "the command's arguments are not JSON"},
        {"not json", "{url:1}", "the command's arguments are not JSON"},
        {"broken utf-8 in a string", "{\"a\":\"\xFF\"}", "the command's arguments are not JSON"},
        {"at the limit", "{\"config\":" + nested(platform::kMaxArgumentNesting - 1) + "}",
         std::nullopt},
        {"one past it", "{\"config\":" + nested(platform::kMaxArgumentNesting) + "}", too_deep},
        {"150,000 deep", "{\"config\":" + nested(150000) + "}", too_deep},
        {"unclosed, deep", std::string(150000, '{'), too_deep},
        {"deep inside a string is text", "{\"config\":\"" + std::string(10000, '[') + "\"}",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = platform::parse_arguments(c.body, false);
        EXPECT_EQ(parsed.ok(), !c.error.has_value());
        // The message is checked only when a refusal was both expected and given, because a wrong
        // outcome already fails the line above.
        if (c.error && !parsed.ok()) {
            EXPECT_EQ(parsed.error().message, *c.error);
        }
    }
    // A raw body is never parsed, however it looks.
    auto raw = platform::parse_arguments(nested(150000), true);
    ASSERT_TRUE(raw.ok());
    // A raw payload keeps the body's bytes as they are: 150,000 openers plus 150,000 closers.
    EXPECT_EQ(std::get<platform::RawPayload>(raw.value()).size(), 300000u);
}

TEST(ParseArguments, EveryConfigOf4096BytesPassesAndCanBeWrittenOut) {
    // The deepest a config of 4096 bytes can be: 2048 arrays.
    const std::string body = "{\"config\":" + nested(2048) + "}";
    // With the wrapping object the depth is 2049, well under the nesting limit.
    auto parsed = platform::parse_arguments(body, false);
    ASSERT_TRUE(parsed.ok());
    // The deepest accepted body, written out and dropped: no walk over it overflows.
    auto deepest = platform::parse_arguments(nested(platform::kMaxArgumentNesting), false);
    ASSERT_TRUE(deepest.ok());
    const json& value = std::get<json>(deepest.value());
    // Writing the deepest value back gives the same text. The copy and comparison below walk it
    // too.
    EXPECT_EQ(platform::answer_body(value), nested(platform::kMaxArgumentNesting));
    json copy = value;
    EXPECT_EQ(copy, value);
}

// rejection_body quotes its text as a JSON string: bytes that are not UTF-8 become U+FFFD, and
// NUL, quotes and newlines are escaped.
TEST(AnswerBodies, AreValidUtf8WhateverTheyHold) {
    const struct {
        std::string error;
        std::string body;
    } rejections[] = {
        {"Command \xFF not allowed by ACL", "\"Command \uFFFD not allowed by ACL\""},
        {"Command \xC0\xAF not allowed by ACL", "\"Command \uFFFD\uFFFD not allowed by ACL\""},
        {"Pencere bulunamadı.", "\"Pencere bulunamadı.\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
    };
    for (const auto& c : rejections) {
        std::string body;
        EXPECT_NO_THROW(body = platform::rejection_body(c.error));
        EXPECT_EQ(body, c.body);
    }

    // The literal is split so "b" is not read as another hex digit of the \xFF escape.
    json value = {{"name",
                   "a\xFF"
                   "b"},
                  {"list", {"\xC3(", 1}}};
    std::string body;
    EXPECT_NO_THROW(body = platform::answer_body(value));
    // Keys come out sorted, so "list" comes before "name", and each bad byte becomes U+FFFD.
    EXPECT_EQ(body, "{\"list\":[\"\uFFFD(\",1],\"name\":\"a\uFFFDb\"}");
    EXPECT_EQ(platform::answer_body(nullptr), "null");
}

}  // namespace
