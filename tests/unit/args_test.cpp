/*
 * Checks the argument helpers that commands read their payload with. It covers
 * describe_json_value's wording for each JSON kind, the converters that accept one type and
 * describe any other, and read_arg. read_arg finds a key in an object payload and wraps any
 * failure with the key and the command name. call_with builds every Invoke the tests read, always
 * named some_command.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <string>

#include "deep_json.h"

using nlohmann::json;

namespace {

platform::Invoke call_with(platform::Payload payload) {
    platform::Invoke call;
    call.command = "some_command";
    call.payload = std::move(payload);
    return call;
}

// Converters read from the call's arguments, which they may move from.
template <class T>
platform::Result<T> convert(ArgConverter<T> converter, json value) {
    // value is a by-value parameter, so anything the converter moves out of it is this helper's
    // own copy.
    return converter(value);
}

TEST(DescribeJsonValue, NamesTheKindAndShowsScalars) {
    struct Case {
        json value;
        std::string text;
    } cases[] = {
        {nullptr, "null"},
        {true, "boolean `true`"},
        {false, "boolean `false`"},
        {5, "integer `5`"},
        {-3, "integer `-3`"},
        {json(18446744073709551615ULL), "integer `18446744073709551615`"},
        {1.5, "floating point `1.5`"},
        {2.0, "floating point `2.0`"},
        {-0.25, "floating point `-0.25`"},
        {"x", "string \"x\""},
        {"", "string \"\""},
        {"a\"b", "string \"a\\\"b\""},
        {"çay", "string \"çay\""},
        {json::array(), "sequence"},
        {json::array({1, 2}), "sequence"},
        {json::object(), "map"},
        {json{{"k", 1}}, "map"},
    };
    // Scalars show their value: strings are JSON-escaped in double quotes, and other scalars sit
    // in backticks. Floats keep a decimal point, so 2.0 stays 2.0. Arrays and maps show only their
    // kind.
    for (const Case& c : cases) EXPECT_EQ(describe_json_value(c.value), c.text) << c.value.dump();
}

TEST(DescribeJsonValue, StringWithBrokenUtf8DoesNotThrow) {
    // Only built in memory; the bridge's parser never lets such bytes through.
    json value = std::string("a\xff");
    // Only the absence of a throw is checked, not the text produced.
    EXPECT_NO_THROW((void)describe_json_value(value));
}

TEST(Converters, AcceptTheirTypeAndNameTheOtherwise) {
    EXPECT_EQ(convert(json_to_string, "abc").value(), "abc");
    EXPECT_EQ(convert(json_to_string, 5).error().message,
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(convert(json_to_string, nullptr).error().message,
              "invalid type: null, expected a string");

    // Integers convert to double, for example -2 to -2.0. Strings and booleans are refused even
    // when they read as numbers.
    EXPECT_EQ(convert(json_to_f64, 7).value(), 7.0);
    EXPECT_EQ(convert(json_to_f64, -2).value(), -2.0);
    EXPECT_EQ(convert(json_to_f64, 2.5).value(), 2.5);
    EXPECT_EQ(convert(json_to_f64, "10").error().message,
              "invalid type: string \"10\", expected a number");
    EXPECT_EQ(convert(json_to_f64, true).error().message,
              "invalid type: boolean `true`, expected a number");

    // json_to_any hands back each value unchanged, whatever its kind.
    for (const json& any : {json(nullptr), json(1), json("s"), json::array(), json::object()}) {
        EXPECT_EQ(convert(json_to_any, any).value(), any);
    }
}

TEST(ReadArg, FindsMembersByExactKey) {
    // Keys match case-sensitively, so url and Url are separate members and URL is missing.
    auto call = call_with(json{{"url", "u"}, {"Url", "other"}, {"n", nullptr}});
    EXPECT_EQ(read_arg<std::string>(call, "url", json_to_string).value(), "u");
    EXPECT_EQ(read_arg<std::string>(call, "Url", json_to_string).value(), "other");
    // Null is a value that is there.
    EXPECT_TRUE(read_arg<json>(call, "n", json_to_any).ok());
    // The message has two layers: the outer one names the key and the command, and the inner one
    // says what went wrong.
    EXPECT_EQ(read_arg<std::string>(call, "URL", json_to_string).error().message,
              "invalid args `URL` for command `some_command`: "
              "command some_command missing required key URL");
}

TEST(ReadArg, WrapsEveryInnerText) {
    const std::string prefix = "invalid args `k` for command `some_command`: ";
    struct Case {
        const char* name;
        platform::Payload payload;
        std::string inner;
    } cases[] = {
        {"bytes", platform::RawPayload{'{', '}'},
         "command some_command expected a value for key k but the IPC call used a bytes payload"},
        {"empty bytes", platform::RawPayload{},
         "command some_command expected a value for key k but the IPC call used a bytes payload"},
        {"null payload", json(nullptr), "command some_command missing required key k"},
        {"array payload", json::array({"k"}), "command some_command missing required key k"},
        {"string payload", json("k"), "command some_command missing required key k"},
        {"no member", json{{"j", 1}}, "command some_command missing required key k"},
        {"wrong type", json{{"k", json::array()}}, "invalid type: sequence, expected a string"},
    };
    // A bytes payload, even an empty one, gets its own message. Any JSON payload that is not an
    // object, null and arrays included, reads as a missing key. A member of the wrong kind passes
    // on the converter's text.
    for (const Case& c : cases) {
        auto call = call_with(c.payload);
        auto result = read_arg<std::string>(call, "k", json_to_string);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message, prefix + c.inner) << c.name;
    }
}

}  // namespace

namespace {

TEST(ReadArg, TakesADeepValueWithoutWalkingIt) {
    // Far deeper than the bridge lets through: a copy here would recurse
    // 200,000 frames and overflow the stack.
    json args = json::object();
    // Two separate members, each 200,000 levels deep: one is read as JSON and the other is refused
    // as a string.
    args["config"] = nested_arrays(200000);
    args["files"] = nested_arrays(200000);
    auto call = call_with(std::move(args));

    auto config = read_arg<json>(call, "config", json_to_any);
    ASSERT_TRUE(config.ok());
    // Only the outer kind is checked here; comparing or dumping the value would walk every level.
    EXPECT_TRUE(config->is_array());
    auto text = read_arg<std::string>(call, "files", json_to_string);
    // The refusal names only the kind, sequence, so describing the value needs no walk either.
    EXPECT_EQ(text.error().message,
              "invalid args `files` for command `some_command`: invalid type: sequence, expected a "
              "string");
}

}  // namespace
