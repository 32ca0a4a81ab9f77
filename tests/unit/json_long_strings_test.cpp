#include "platform/text/json_long_strings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/json_text.h"

using nlohmann::json;

namespace {

const std::string kLong(platform::kLongStringBytes, 'Q');
const std::string kLonger = std::string(platform::kLongStringBytes + 3, '/') + "+9=";

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What the general reader makes of the text: the value, or "<not JSON>".
std::string general(const std::string& text) {
    auto value = platform::parse_json_text(text);
    return value ? value->dump() : "<not JSON>";
}

std::string lifted(const std::string& text) {
    auto value = platform::parse_json_with_long_strings(text);
    return value ? value->dump() : "<not JSON>";
}

}  // namespace

TEST(JsonLongStrings, GivesWhatTheGeneralReaderGives) {
    const std::string a = quoted(kLong), b = quoted(kLonger);
    const std::string texts[] = {
        a,
        " \n" + a + "\t",
        "{\"files\":[{\"name\":\"n.xlsx\",\"data\":" + a + "},[\"m\"," + b + "]]}",
        "{\"z\":" + b + ",\"a\":[1,2.5,-3,true,null,\"k\"," + a + "],\"m\":{\"x\":" + a + "}}",
        // A long key stays with the general reader; so does the value after it.
        "{" + a + ":" + b + ", \"k\" : " + a + "}",
        // Repeated keys: the last value stays.
        "{\"d\":" + a + ",\"d\":\"short\",\"e\":\"short\",\"e\":" + b + "}",
        // Not plain: escapes, non-ASCII, a control byte; the reader decides.
        "[" + quoted(kLong + "\\n\\u00e7\\\"") + "," + a + "]",
        "[" + quoted(kLong + "ç") + "," + b + "]",
        "[" + quoted(kLong + "\t") + "," + a + "]",
        "[" + quoted(kLong + "\xff") + "]",
        // Not JSON, around long strings.
        "[" + a,
        "[" + a + ",]",
        a + " " + a,
        "[" + a + ":1]",
        "{\"k\":" + a + " \"j\":1}",
        "[\"" + kLong,
        "{\"k\":" + a + "} x",
        "[" + a + "," + quoted(kLong + "\x01") + "]",
        "\xEF\xBB\xBF[" + a + "]",
        "[1,\"a\\\"" + kLong + "\"]",
        // An escaped backslash just before a closing quote ends the string.
        "[" + quoted("\\\\") + "," + a + "]",
        "[" + quoted(kLong + "\\\\") + "," + b + ",{\"k\\\\\":" + a + "}]",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(lifted(text), general(text)) << text.substr(0, 60) << "...";
}
