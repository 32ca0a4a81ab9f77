// Every reader of JSON text takes exactly one value with JSON white space
// around it: a NUL byte or a byte-order mark is no end and no white space.

#include "platform/text/json_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "commands/backup_settings.h"
#include "platform/bridge/command_request.h"
#include "platform/text/json_long_strings.h"
#include "platform/updater/update_feed.h"
#include "shell/window_state.h"
#include "update/first_seen.h"

namespace {

using namespace std::string_literals;

// One JSON reader under test: valid is a text it must take on its own, and accepts reports whether
// it takes a given text.
struct Reader {
    const char* name;
    std::string valid;  // a text the reader takes
    std::function<bool(std::string_view)> accepts;
};

// Twice the long-string threshold, so the body that holds it is well past that threshold.
const std::string kLongString(2 * platform::kLongStringBytes, 'A');

std::vector<Reader> readers() {
    return {
        {"parse_json_text", R"({"a":1})",
         [](std::string_view t) { return platform::parse_json_text(t).has_value(); }},
        {"yedek-ayari.json", R"({"a":1})",
         [](std::string_view t) { return parse_settings_text(t).has_value(); }},
        {"guncelleme.json", R"({"first_seen":7,"version":"1.6.0"})",
         [](std::string_view t) { return recorded_first_seen(t, "1.6.0") == 7u; }},
        {"pencere.json", R"({"x":1,"y":2,"width":800,"height":600,"maximized":false})",
         [](std::string_view t) { return parse_window_state(t).ok(); }},
        {"command body", R"({"config":1})",
         [](std::string_view t) { return platform::parse_arguments(t, false).ok(); }},
        // Long strings take another road through the body reader.
        {"command body with a long string", R"({"config":")" + kLongString + R"("})",
         [](std::string_view t) { return platform::parse_arguments(t, false).ok(); }},
        {"update feed",
         R"({"version":"1.6.0","platforms":{"linux-x86_64":{"url":"https://h/p.run","signature":"eA=="}}})",
         [](std::string_view t) {
             auto found =
                 platform::read_update_feed(t, *platform::parse_version("1.5.0"), "linux-x86_64");
             return found && found->has_value();
         }},
    };
}

// The "s literals keep their NUL bytes, which a plain C string literal would end at, so the NUL
// cases really put a NUL into the text.
TEST(JsonText, OnlyWhiteSpaceMayStandAroundTheValueInEveryReader) {
    struct Case {
        const char* what;
        std::string before, after;
        bool accepted;
    } cases[] = {
        {"nothing around it", "", "", true},
        {"JSON white space around it", " \t\r\n", "\n\r\t ", true},
        {"a NUL byte after it", "", "\0"s, false},
        {"a NUL byte, then anything", "", "\0anything"s, false},
        {"a NUL byte, then broken JSON", "", "\0{{{"s, false},
        {"a NUL byte, then white space", "", " \0 "s, false},
        {"a NUL byte before it", "\0"s, "", false},
        {"a byte-order mark before it", "\xEF\xBB\xBF", "", false},
        {"a byte-order mark after it", "", "\xEF\xBB\xBF", false},
        {"a second value", "", "{}", false},
        {"a form feed", "", "\f", false},
    };
    for (const Reader& reader : readers()) {
        // Checked first, so a failing case shows a problem with the wrapping and not a reader that
        // takes nothing at all.
        ASSERT_TRUE(reader.accepts(reader.valid)) << reader.name;
        for (const Case& c : cases) {
            EXPECT_EQ(reader.accepts(c.before + reader.valid + c.after), c.accepted)
                << reader.name << ": " << c.what;
        }
    }
}

}  // namespace
