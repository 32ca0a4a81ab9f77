/*
 * Tests a window-state reader and writer, then saving and restoring a window's place through fake
 * platform windows. Parser tests are tables of text, each paired with the expected WindowState or
 * with refusal, and run_cases feeds each row to parse_window_state. The file tests use a fixture
 * that makes a temporary folder, points the fake app's data folder inside it and gives it one fake
 * window with one monitor, a position and a size. Save tests then read back the stored file.
 * Restore tests check the fake window's call log and its resulting geometry.
 */
#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/testing/fake_app.h"

namespace fs = std::filesystem;
using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::testing::FakeApp;
using platform::testing::FakeWindow;

namespace {

// The compact text of kValidState; CompactObjectInFieldOrder requires window_state_json to produce
// exactly this, so the many cases built on it also act as round trips.
const std::string kValid = R"({"x":10,"y":-20,"width":1400,"height":900,"maximized":false})";
// Braced in the order x, y, width, height, maximized, the same order as the keys in kValid.
const WindowState kValidState{10, -20, 1400, 900, false};

// ---- parse_window_state ----

struct ParseCase {
    // Printed with every failure message so the failing row of a table can be found.
    const char* name;
    std::string text;
    std::optional<WindowState> expected;  // none: refused
};

// Splices one extra member between "y" and "width", so with_extra("\"z\":1") gives
// {"x":10,"y":-20,"z":1,"width":1400,...}; rows expecting kValidState show unknown members are
// skipped, and refused rows show skipped values must still be well-formed.
std::string with_extra(const std::string& member) {
    return R"({"x":10,"y":-20,)" + member + R"(,"width":1400,"height":900,"maximized":false})";
}

// Accepted rows must parse to an equal state; refused rows only need a failed result, with no
// particular error checked.
void run_cases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        auto result = parse_window_state(c.text);
        if (c.expected) {
            // ASSERT returns from run_cases, so value() is never read from a failed result, but
            // every later row of the same table goes unchecked once one row is wrongly refused.
            ASSERT_TRUE(result.ok()) << c.name << ": refused " << c.text;
            EXPECT_EQ(result.value(), *c.expected) << c.name;
        } else {
            EXPECT_FALSE(result.ok()) << c.name << ": accepted " << c.text;
        }
    }
}

// Accepted: trailing LF or CR LF, leading JSON white space, any key order, keys compared after
// unescaping, the full int32 range for x and y and uint32 range for width and height, a
// five-element array in field order, and unknown members of any valid JSON value, repeated or
// differing from a field name only by letter case.
TEST(ParseWindowState, AcceptedForms) {
    run_cases({
        {"compact", kValid, kValidState},
        {"trailing line feed", kValid + "\n", kValidState},
        {"trailing CR LF", kValid + "\r\n", kValidState},
        {"leading white space", " \t\r\n  " + kValid, kValidState},
        {"white space between tokens",
         "{ \"x\" : 10 ,\n\t\"y\":-20 , \"width\" :1400,\"height\": 900 ,\"maximized\" : false }",
         kValidState},
        {"any key order", R"({"maximized":true,"height":2,"width":3,"y":4,"x":5})",
         WindowState{5, 4, 3, 2, true}},
        {"keys spelt with escapes",
         R"({"\u0078":1,"\u0079":2,"wid\u0074h":3,"he\u0069ght":4,"maximized":true})",
         WindowState{1, 2, 3, 4, true}},
        {"extremes",
         R"({"x":-2147483648,"y":2147483647,"width":4294967295,"height":0,"maximized":true})",
         WindowState{INT32_MIN, INT32_MAX, UINT32_MAX, 0, true}},
        {"other extremes",
         R"({"x":2147483647,"y":-2147483648,"width":0,"height":4294967295,"maximized":false})",
         WindowState{INT32_MAX, INT32_MIN, 0, UINT32_MAX, false}},
        {"zeros", R"({"x":0,"y":0,"width":0,"height":0,"maximized":false})",
         WindowState{0, 0, 0, 0, false}},
        {"array form", "[1,-2,3,4,true]", WindowState{1, -2, 3, 4, true}},
        {"array form with spaces", " [ 1 , 2 ,\n3 , 4 , false ] \n",
         WindowState{1, 2, 3, 4, false}},
        {"nested object under other key",
         with_extra(R"("extra":{"a":[1,2.5e-3,{"b":null,"c":[[],{}]}],"d":"\u00e7\ud83d\ude00"})"),
         kValidState},
        {"empty containers", with_extra(R"("a":[],"b":{},"c":[{}],"d":{"e":[]})"), kValidState},
        {"other keys repeated", with_extra(R"("z":1,"z":"two","z":[3])"), kValidState},
        {"letter case makes another key", with_extra(R"("X":"not x","Maximized":1)"), kValidState},
        {"numbers of any form under other keys",
         with_extra(
             R"("a":-0,"b":1.0,"c":1e3,"d":-1.5E+7,"e":0.0e-0,"f":123456789012345678901234567890)"),
         kValidState},
        {"literals under other keys", with_extra(R"("a":true,"b":false,"c":null)"), kValidState},
        {"raw UTF-8 and escapes in other strings",
         with_extra("\"çay\":\"şöğü\\\"\\\\\\/\\b\\f\\n\\r\\t\""), kValidState},
        {"white space inside skipped values", with_extra("\"a\" : [ 1 ,\n{ \"b\" : [ ] } ]"),
         kValidState},
    });
}

// The top level must be an object or array with only space, tab, CR or LF around it; a byte-order
// mark, form feed or non-breaking space is refused, and so is anything after the value, even one
// NUL byte, which std::string(1, '\0') keeps inside the text.
TEST(ParseWindowState, RefusedText) {
    run_cases({
        {"empty", "", std::nullopt},
        {"only white space", " \n\t", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF" + kValid, std::nullopt},
        {"form feed is no JSON white space", "\f" + kValid, std::nullopt},
        {"non-breaking space before", "\xC2\xA0" + kValid, std::nullopt},
        {"null", "null", std::nullopt},
        {"number", "42", std::nullopt},
        {"string", "\"x\"", std::nullopt},
        {"true", "true", std::nullopt},
        {"false", "false", std::nullopt},
        {"garbage after", kValid + "x", std::nullopt},
        {"second value after", kValid + "{}", std::nullopt},
        {"comma after", kValid + ",", std::nullopt},
        {"NUL after", kValid + std::string(1, '\0'), std::nullopt},
        {"unterminated", kValid.substr(0, kValid.size() - 1), std::nullopt},
        {"cut in the middle", kValid.substr(0, 20), std::nullopt},
    });
}

// Builds an object with y 0 and height 300 and the three given fields spliced in as raw text, so
// each row varies only the value under test.
TEST(ParseWindowState, RefusedFieldValues) {
    auto with = [](const std::string& x, const std::string& width, const std::string& maximized) {
        return "{\"x\":" + x + ",\"y\":0,\"width\":" + width +
               ",\"height\":300,\"maximized\":" + maximized + "}";
    };
    // The known fields are stricter than skipped values: maximized must be the literal true or
    // false, and numbers must be plain JSON integers in range, so -0, 1.0 and 1e3 are refused here
    // while the same forms pass under unknown keys; the last row shows the exact range limits are
    // still accepted.
    run_cases({
        {"maximized 1", with("0", "400", "1"), std::nullopt},
        {"maximized 0", with("0", "400", "0"), std::nullopt},
        {"maximized string", with("0", "400", "\"true\""), std::nullopt},
        {"maximized null", with("0", "400", "null"), std::nullopt},
        {"maximized True", with("0", "400", "True"), std::nullopt},
        {"maximized truex", with("0", "400", "truex"), std::nullopt},
        {"negative width", with("0", "-5", "false"), std::nullopt},
        {"negative zero width", with("0", "-0", "false"), std::nullopt},
        {"fraction", with("1.0", "400", "false"), std::nullopt},
        {"exponent", with("1e3", "400", "false"), std::nullopt},
        {"capital exponent", with("1E3", "400", "false"), std::nullopt},
        {"fraction of width", with("0", "400.5", "false"), std::nullopt},
        {"negative zero", with("-0", "400", "false"), std::nullopt},
        {"leading zero", with("01", "400", "false"), std::nullopt},
        {"leading zero of negative", with("-01", "400", "false"), std::nullopt},
        {"plus sign", with("+1", "400", "false"), std::nullopt},
        {"lone minus", with("-", "400", "false"), std::nullopt},
        {"minus and space", with("- 1", "400", "false"), std::nullopt},
        {"x above range", with("2147483648", "400", "false"), std::nullopt},
        {"x below range", with("-2147483649", "400", "false"), std::nullopt},
        {"width above range", with("0", "4294967296", "false"), std::nullopt},
        {"width far above range", with("0", "99999999999999999999999999", "false"), std::nullopt},
        {"x far below range", with("-99999999999999999999999999", "400", "false"), std::nullopt},
        {"x as string", with("\"1\"", "400", "false"), std::nullopt},
        {"x null", with("null", "400", "false"), std::nullopt},
        {"x as array", with("[1]", "400", "false"), std::nullopt},
        {"y above range", R"({"x":0,"y":2147483648,"width":1,"height":1,"maximized":true})",
         std::nullopt},
        {"height above range", R"({"x":0,"y":0,"width":1,"height":4294967296,"maximized":true})",
         std::nullopt},
        {"negative height", R"({"x":0,"y":0,"width":1,"height":-1,"maximized":true})",
         std::nullopt},
        {"extremes still accepted", with("-2147483648", "4294967295", "true"),
         WindowState{INT32_MIN, 0, UINT32_MAX, 300, true}},
    });
}

TEST(ParseWindowState, ObjectStructure) {
    run_cases({
        {"x twice", R"({"x":1,"x":1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"x twice through an escape",
         R"({"x":1,"\u0078":1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"maximized twice",
         R"({"x":1,"y":2,"width":3,"height":4,"maximized":true,"maximized":true})", std::nullopt},
        {"height twice", R"({"x":1,"y":2,"width":3,"height":4,"height":4,"maximized":true})",
         std::nullopt},
        {"missing x", R"({"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"missing y", R"({"x":1,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"missing width", R"({"x":1,"y":2,"height":4,"maximized":true})", std::nullopt},
        {"missing height", R"({"x":1,"y":2,"width":3,"maximized":true})", std::nullopt},
        {"missing maximized", R"({"x":1,"y":2,"width":3,"height":4})", std::nullopt},
        {"key in capitals only", R"({"X":1,"y":2,"width":3,"height":4,"maximized":true})",
         std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"trailing comma", R"({"x":1,"y":2,"width":3,"height":4,"maximized":true,})", std::nullopt},
        {"trailing comma after other key",
         R"({"x":1,"y":2,"width":3,"height":4,"maximized":true,"z":1,})", std::nullopt},
        {"leading comma", R"({,"x":1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"double comma", R"({"x":1,,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"missing comma", R"({"x":1 "y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"missing colon", R"({"x" 1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"unquoted key", R"({x:1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"single quotes", R"({'x':1,"y":2,"width":3,"height":4,"maximized":true})", std::nullopt},
        {"closed by bracket", R"({"x":1,"y":2,"width":3,"height":4,"maximized":true])",
         std::nullopt},
    });
}

// The array form takes exactly five elements: four integers under the same range rules as the
// object fields, then a boolean; a wrong count, order, type or closing bracket is refused.
TEST(ParseWindowState, ArrayStructure) {
    run_cases({
        {"five values", "[1,2,3,4,false]", WindowState{1, 2, 3, 4, false}},
        {"four values", "[1,2,3,4]", std::nullopt},
        {"four values and flag", "[1,2,3,true]", std::nullopt},
        {"sixth value", "[1,2,3,4,true,5]", std::nullopt},
        {"sixth flag", "[1,2,3,4,true,true]", std::nullopt},
        {"trailing comma", "[1,2,3,4,true,]", std::nullopt},
        {"empty", "[]", std::nullopt},
        {"flag first", "[true,1,2,3,4]", std::nullopt},
        {"nested value", "[[1],2,3,4,true]", std::nullopt},
        {"width negative", "[1,2,-3,4,true]", std::nullopt},
        {"x out of range", "[2147483648,2,3,4,true]", std::nullopt},
        {"flag as number", "[1,2,3,4,1]", std::nullopt},
        {"closed by brace", "[1,2,3,4,true}", std::nullopt},
        {"unterminated", "[1,2,3,4,true", std::nullopt},
    });
}

// Values under unknown keys are skipped but still checked against the full JSON grammar, so any
// malformed number, literal, escape, raw control character, comment or unbalanced container
// refuses the whole text.
TEST(ParseWindowState, MalformedValuesUnderOtherKeys) {
    run_cases({
        {"trailing comma in array", with_extra(R"("z":[1,])"), std::nullopt},
        {"trailing comma in object", with_extra(R"("z":{"a":1,})"), std::nullopt},
        {"member without value", with_extra(R"("z":{"a"})"), std::nullopt},
        {"member without colon", with_extra(R"("z":{"a" 1})"), std::nullopt},
        {"bracket closed by brace", with_extra(R"("z":[1})"), std::nullopt},
        {"brace closed by bracket", with_extra(R"("z":{"a":1])"), std::nullopt},
        {"unclosed array", with_extra(R"("z":[)"), std::nullopt},
        {"leading zero", with_extra(R"("z":01)"), std::nullopt},
        {"bare fraction point", with_extra(R"("z":1.)"), std::nullopt},
        {"exponent without digits", with_extra(R"("z":1e)"), std::nullopt},
        {"plus sign", with_extra(R"("z":+1)"), std::nullopt},
        {"truncated literal", with_extra(R"("z":tru)"), std::nullopt},
        {"NaN", with_extra(R"("z":NaN)"), std::nullopt},
        {"missing value", with_extra(R"("z":)"), std::nullopt},
        {"unknown escape", with_extra(R"("z":"\x41")"), std::nullopt},
        {"short unicode escape", with_extra(R"("z":"\u12")"), std::nullopt},
        {"raw control character",
         with_extra("\"z\":\"a\x01"
                    "b\""),
         std::nullopt},
        {"raw tab in string", with_extra("\"z\":\"a\tb\""), std::nullopt},
        {"comment", with_extra(R"("z":1 /* no */)"), std::nullopt},
    });
}

TEST(ParseWindowState, TextMustBeUtf8AndEscapesScalarValues) {
    run_cases({
        {"invalid byte", with_extra("\"z\":\"\xFF\""), std::nullopt},
        {"overlong slash", with_extra("\"z\":\"\xC0\xAF\""), std::nullopt},
        {"encoded surrogate", with_extra("\"z\":\"\xED\xA0\x80\""), std::nullopt},
        {"above U+10FFFF", with_extra("\"z\":\"\xF4\x90\x80\x80\""), std::nullopt},
        {"truncated sequence", with_extra("\"z\":\"\xE2\x82\""), std::nullopt},
        {"invalid byte after the value", kValid + " \xFF", std::nullopt},
        {"lone high surrogate", with_extra(R"("z":"\ud800")"), std::nullopt},
        {"lone low surrogate", with_extra(R"("z":"\udc00")"), std::nullopt},
        {"high surrogate then letter", with_extra(R"("z":"\ud800\u0041")"), std::nullopt},
        {"high surrogate then text", with_extra(R"("z":"\ud800abc")"), std::nullopt},
        {"two high surrogates", with_extra(R"("z":"\ud800\ud800")"), std::nullopt},
        {"lone surrogate in a key", with_extra(R"("\udfff":1)"), std::nullopt},
        {"surrogate pair", with_extra(R"("z":"\uD83D\uDE00")"), kValidState},
        {"four-byte UTF-8", with_extra("\"z\":\"\xF0\x9F\x98\x80\""), kValidState},
    });
}

// Skipped values nest 100000 deep and must still parse; the last two rows are refused, the first
// because its array never closes and the second because a top-level array must hold five scalars,
// not a nested array.
TEST(ParseWindowState, DeepNestingUnderOtherKeysNeedsNoRecursion) {
    constexpr size_t kDepth = 100000;
    // 100000 '[' followed by 100000 ']', a balanced value under "deep".
    const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
    std::string objects;
    // Each level opens an object and its member "a", so the single 1 sits at the innermost level
    // and the closing braces follow in reverse.
    for (size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
    objects += "1";
    objects += std::string(kDepth, '}');
    std::string mixed;
    // Each level opens an array and then an object member; the "}]" closers match the openers in
    // reverse order.
    for (size_t i = 0; i < kDepth; ++i) mixed += "[{\"a\":";
    mixed += "[]";
    for (size_t i = 0; i < kDepth; ++i) mixed += "}]";

    // The table is handed to the thread as a void* argument, and the lambda captures nothing and
    // casts it back.
    std::vector<ParseCase> cases = {
        {"deep arrays", with_extra("\"deep\":" + arrays), kValidState},
        {"deep objects", with_extra("\"deep\":" + objects), kValidState},
        {"deep mixed", with_extra("\"deep\":" + mixed), kValidState},
        {"one closer missing", with_extra("\"deep\":" + arrays.substr(0, arrays.size() - 1)),
         std::nullopt},
        {"unclosed at the end of the text", "{\"deep\":" + std::string(kDepth, '['), std::nullopt},
        {"deep top-level array", arrays, std::nullopt},
    };
    // On a small stack, so that even a lean recursive reader would overflow.
    platform::run_on_thread_with_stack(
        "deep-json", 512 * 1024,
        [](void* arg) { run_cases(*static_cast<std::vector<ParseCase>*>(arg)); }, &cases);
}

// ---- window_state_json ----

TEST(WindowStateJson, CompactObjectInFieldOrder) {
    // The output has no white space, keys appear in field order, and integers are in plain
    // decimal.
    EXPECT_EQ(window_state_json(kValidState), kValid);
    // Extremes keep all their digits, with a minus sign only on x; no exponent or clamping
    // appears.
    EXPECT_EQ(window_state_json({INT32_MIN, INT32_MAX, UINT32_MAX, 0, true}),
              R"({"x":-2147483648,"y":2147483647,"width":4294967295,"height":0,"maximized":true})");
}

// Each state, extremes included, must parse back to an equal value from its own serialization.
TEST(WindowStateJson, RoundTrips) {
    const WindowState states[] = {
        {0, 0, 0, 0, false},
        {-1, -1, 1, 1, true},
        {INT32_MIN, INT32_MIN, 0, 0, true},
        {INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, false},
        {-1920, 35, 1400, 900, false},
    };
    for (const WindowState& s : states) {
        // Serialized once for the parse and again only for the failure message.
        auto back = parse_window_state(window_state_json(s));
        ASSERT_TRUE(back.ok()) << window_state_json(s);
        EXPECT_EQ(back.value(), s);
    }
}

// ---- saving and restoring ----

std::optional<std::string> read_file(const fs::path& p) {
    // Binary mode keeps bytes such as CR LF unchanged; nullopt when the file cannot be opened,
    // which the save tests treat as nothing written.
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a fresh temporary root, a fake app whose data folder is under it but not yet
// created, and one window on a single 1920 x 1080 monitor at (100, 50) sized 1200 x 800.
class WindowStateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the trailing XXXXXX in place, which needs the writable buffer that
        // pattern.data() gives; a failed ASSERT in SetUp ends the test before the body.
        std::string pattern = (fs::temp_directory_path() / "norvel-window-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // Deliberately not created, so a test can check that a save wrote nothing, not even the
        // folder.
        data = root / "data" / "app.kavrano.desktop";
        app.app_data = data;
        window = app.add_window("main");
        window->monitors = {Monitor{"primary", {0, 0}, {1920, 1080}, 1.0}};
        window->position = {100, 50};
        // 1200 x 800 is above the 400 x 300 minimum the save tests require, and (100, 50) with
        // this size lands on the monitor, so the defaults save and restore as they are.
        window->size = {1200, 800};
    }
    // Removes the whole temporary tree, including any data folder a save made.
    void TearDown() override { fs::remove_all(root); }

    fs::path file() const { return data / "pencere.json"; }
    std::optional<std::string> stored() const { return read_file(file()); }
    // Writes raw text straight into the file, bypassing save_window_state, so a test can seed any
    // content, refused text included.
    void store(const std::string& text) {
        fs::create_directories(data);
        std::ofstream(file(), std::ios::binary) << text;
    }
    void store(const WindowState& s) { store(window_state_json(s)); }

    fs::path root, data;
    FakeApp app;
    std::shared_ptr<FakeWindow> window;
};

// Saves.

using SaveWindowState = WindowStateFiles;

// Maximized, then minimized, leaves nothing on disk when nothing was stored; only a normal window
// writes its own geometry, and the empty log shows a save only queries the window and never
// changes it.
TEST_F(SaveWindowState, NothingStoredWhileMaximizedOrMinimizedThenNormalGeometry) {
    window->maximized = true;
    save_window_state(*window);
    EXPECT_FALSE(fs::exists(data)) << "nothing written, not even the folder";

    window->maximized = false;
    window->minimized = true;
    save_window_state(*window);
    EXPECT_FALSE(stored());

    window->minimized = false;
    save_window_state(*window);
    EXPECT_EQ(stored(), R"({"x":100,"y":50,"width":1200,"height":800,"maximized":false})");
    EXPECT_TRUE(window->log.empty()) << "a save only asks";
}

// While maximized, the stored geometry is kept and only the flag turns true; the maximized
// window's own place (-8, -8) 1936 x 1056 is never written.
TEST_F(SaveWindowState, MaximizedKeepsStoredGeometryAndSetsFlag) {
    store(WindowState{30, 40, 1400, 900, false});
    window->maximized = true;
    window->position = {-8, -8};
    window->size = {1936, 1056};
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({30, 40, 1400, 900, true}));

    // Un-maximized again: the current geometry with the flag off.
    window->maximized = false;
    window->position = {31, 41};
    window->size = {1401, 901};
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({31, 41, 1401, 901, false}));
}

// While minimized, the stored geometry is kept but the flag comes from the maximized query, not
// from the file: stored true becomes false here and true again once the query says maximized.
TEST_F(SaveWindowState, MinimizedKeepsStoredGeometryFlagFromQuery) {
    store(WindowState{30, 40, 1400, 900, true});
    window->minimized = true;
    window->position = {-32000, -32000};
    window->size = {160, 28};
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({30, 40, 1400, 900, false}));

    window->maximized = true;  // minimized from the maximized state
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({30, 40, 1400, 900, true}));
}

// Both sides must reach the minimum; 400 x 299 fails on height alone.
TEST_F(SaveWindowState, SizeBelow400By300IsNeverWritten) {
    struct Case {
        PhysicalSize size;
        bool written;
    } cases[] = {
        {{399, 900}, false}, {{1400, 299}, false}, {{0, 0}, false},
        {{400, 300}, true},  {{400, 299}, false},  {{UINT32_MAX, UINT32_MAX}, true},
    };
    for (const Case& c : cases) {
        // Starts each row with no stored file, so the first save shows only what the current size
        // writes.
        fs::remove_all(data);
        window->size = c.size;
        save_window_state(*window);
        if (c.written) {
            EXPECT_EQ(stored(), window_state_json({100, 50, c.size.width, c.size.height, false}));
        } else {
            EXPECT_FALSE(stored()) << c.size.width << "x" << c.size.height;
        }

        // With a stored state, an undersized window keeps it.
        store(WindowState{1, 2, 1000, 700, true});
        // With a stored file, an undersized window leaves the geometry but rewrites the flag from
        // the current query, so stored true becomes false.
        save_window_state(*window);
        EXPECT_EQ(stored(), c.written
                                ? window_state_json({100, 50, c.size.width, c.size.height, false})
                                : window_state_json({1, 2, 1000, 700, false}));
    }
}

// Failed queries never stop a save; each takes the default described below.
TEST_F(SaveWindowState, QueryFailures) {
    // A failed maximized query counts as not maximized.
    window->maximized = true;
    window->fail.is_maximized = true;
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({100, 50, 1200, 800, false}));
    window->fail = {};
    window->maximized = false;

    // A failed minimized query counts as not minimized: the window's own
    // geometry is taken.
    window->minimized = true;
    window->fail.is_minimized = true;
    window->position = {7, 8};
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({7, 8, 1200, 800, false}));
    window->fail = {};
    window->minimized = false;

    // Position or size unknown: the stored geometry, none stored: nothing.
    for (bool position_fails : {true, false}) {
        window->fail = {};
        window->fail.outer_position = position_fails;
        window->fail.inner_size = !position_fails;
        window->position = {500, 600};
        store(WindowState{1, 2, 1000, 700, true});
        save_window_state(*window);
        EXPECT_EQ(stored(), window_state_json({1, 2, 1000, 700, false}));

        fs::remove_all(data);
        save_window_state(*window);
        EXPECT_FALSE(fs::exists(data));
    }
}

// An app-data error means no path at all, so the root stays empty.
TEST_F(SaveWindowState, NoAppDataFolderWritesNothing) {
    app.app_data = platform::Error{"no home"};
    save_window_state(*window);
    EXPECT_TRUE(fs::is_empty(root));
}

// Any accepted form, with extra members, the array form or white space, is read, and the next save
// writes it back in the compact form of window_state_json.
TEST_F(SaveWindowState, NextSaveRewritesStoredFormExactly) {
    const std::string forms[] = {
        with_extra(R"("extra":{"nested":[1,{"a":null}]})"),
        "[10,-20,1400,900,false]",
        "  " + kValid + "\n",
    };
    for (const std::string& form : forms) {
        store(form);
        window->maximized = true;
        save_window_state(*window);
        EXPECT_EQ(stored(), R"({"x":10,"y":-20,"width":1400,"height":900,"maximized":true})")
            << form;
    }
}

// A refused file has no geometry to keep, so maximized and undersized saves leave it byte for
// byte; only a valid normal geometry replaces it.
TEST_F(SaveWindowState, RefusedFileIsOnlyReplacedByNormalGeometry) {
    const std::string refused = R"({"x":1,"x":1,"y":2,"width":3,"height":4,"maximized":true})";
    store(refused);
    window->maximized = true;
    save_window_state(*window);
    EXPECT_EQ(stored(), refused) << "neither repaired nor deleted";

    window->maximized = false;
    window->size = {300, 200};
    save_window_state(*window);
    EXPECT_EQ(stored(), refused);

    window->size = {1200, 800};
    save_window_state(*window);
    EXPECT_EQ(stored(), window_state_json({100, 50, 1200, 800, false}));
}

// The data path is a plain file, so creating the folder fails; the save must return normally and
// leave that file unchanged.
TEST_F(SaveWindowState, UnwritableFolderIsSilent) {
    // A plain file where the folder should be: creation and write both fail.
    fs::create_directories(data.parent_path());
    std::ofstream(data) << "in the way";
    save_window_state(*window);
    EXPECT_EQ(read_file(data), "in the way");
}

// Restores.

using RestoreWindowState = WindowStateFiles;

// No stored file, or no data folder at all, means no calls on the window.
TEST_F(RestoreWindowState, NoStoredStateDoesNothing) {
    restore_window_state(*window);
    EXPECT_TRUE(window->log.empty());

    app.app_data = platform::Error{"no home"};
    restore_window_state(*window);
    EXPECT_TRUE(window->log.empty());
}

// Any text the parser refuses, from a byte-order mark to invalid UTF-8 under an extra key, makes
// restore do nothing, and the window keeps 1200 x 800.
TEST_F(RestoreWindowState, RefusedFileDoesNothing) {
    for (const std::string& text : {
             std::string("\xEF\xBB\xBF") +
                 R"({"x":1,"y":2,"width":800,"height":600,"maximized":true})",
             std::string(R"({"x":1,"y":2,"width":800,"height":600,"maximized":1})"),
             std::string(R"({"x":1.0,"y":2,"width":800,"height":600,"maximized":true})"),
             std::string("[1,2,800,600,true,0]"),
             std::string(R"({"x":1,"y":2,"width":800,"height":600,"maximized":true)"),
             std::string("{\"x\":1,\"y\":2,\"width\":800,\"height\":600,\"maximized\":true,\"z\":"
                         "\"\xFF\"}"),
         }) {
        store(text);
        restore_window_state(*window);
        EXPECT_TRUE(window->log.empty()) << text;
        EXPECT_EQ(window->size, (PhysicalSize{1200, 800}));
    }
}

// The log shows the size is set before the position; nothing else is called when the flag is
// false.
TEST_F(RestoreWindowState, VisiblePlaceSetsSizeThenPosition) {
    store(WindowState{30, 40, 1400, 900, false});
    restore_window_state(*window);
    EXPECT_EQ(window->log, (std::vector<std::string>{"set_size", "set_position"}));
    EXPECT_EQ(window->size, (PhysicalSize{1400, 900}));
    EXPECT_EQ(window->position, (PhysicalPosition{30, 40}));
    EXPECT_FALSE(window->maximized);
}

// A size beyond what the monitors reach together cannot be drawn: each side
// that is too long is cut to their extent and starts at their edge.
TEST_F(RestoreWindowState, SizeBeyondTheMonitorsIsCutToThem) {
    // Together the two monitors span x from -1920 to 2560 and y from 0 to 1680.
    const Monitor left{"left", {-1920, 600}, {1920, 1080}, 1.0};
    const Monitor primary{"primary", {0, 0}, {2560, 1440}, 1.0};
    struct Case {
        const char* name;
        WindowState state;
        std::vector<Monitor> monitors;
        PhysicalPosition position;
        PhysicalSize size;
    } cases[] = {
        {"too wide", {-8000, 100, 17000, 900, false}, {primary}, {0, 100}, {2560, 900}},
        {"too tall", {100, 200, 1400, 17000, false}, {primary}, {100, 0}, {1400, 1440}},
        {"both at the limit",
         {INT32_MIN + 100, 0, UINT32_MAX - 1, UINT32_MAX, false},
         {primary},
         {0, 0},
         {2560, 1440}},
        {"exactly the extent", {0, 0, 2560, 1440, false}, {primary}, {0, 0}, {2560, 1440}},
        {"across two monitors",
         {-3000, 300, 9000, 1000, false},
         {primary, left},
         {-1920, 300},
         {4480, 1000}},
        {"taller than either, within both",
         {-100, 0, 1400, 1500, false},
         {left, primary},
         {-100, 0},
         {1400, 1500}},
    };
    // The trace tags every failed expectation with the row's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->log.clear();
        window->monitors = c.monitors;
        store(c.state);
        // Worked row "too wide": its point (-8000 + 8500, 100 + 20) = (500, 120) lies on the
        // primary, and 17000 exceeds 2560, so the width becomes 2560 and x becomes the left edge 0
        // while y stays 100.
        restore_window_state(*window);
        EXPECT_EQ(window->log, (std::vector<std::string>{"set_size", "set_position"}));
        EXPECT_EQ(window->size, c.size);
        EXPECT_EQ(window->position, c.position);
    }
}

// The log shows maximize comes only after size and position are set.
TEST_F(RestoreWindowState, MaximizedAfterNormalGeometry) {
    store(WindowState{30, 40, 1400, 900, true});
    restore_window_state(*window);
    EXPECT_EQ(window->log, (std::vector<std::string>{"set_size", "set_position", "maximize"}));
    EXPECT_TRUE(window->maximized);
}

// A failed set_size still lets set_position and maximize run, and the window still reaches (30,
// 40); three failures still log all three steps.
TEST_F(RestoreWindowState, EveryStepRunsWhenOthersFail) {
    store(WindowState{30, 40, 1400, 900, true});
    window->fail.set_size = true;
    restore_window_state(*window);
    EXPECT_EQ(window->log, (std::vector<std::string>{"set_size", "set_position", "maximize"}));
    EXPECT_EQ(window->position, (PhysicalPosition{30, 40}));

    window->log.clear();
    window->fail.set_position = true;
    window->fail.maximize = true;
    restore_window_state(*window);
    EXPECT_EQ(window->log, (std::vector<std::string>{"set_size", "set_position", "maximize"}));
}

// The point (2200 + 700, 120) falls off the only monitor, which ends at x 1920, so the geometry is
// skipped and the size stays 1200 x 800, but a true flag still maximizes; with the flag false
// nothing is called.
TEST_F(RestoreWindowState, LostMonitorStillMaximizes) {
    // Saved on a monitor right of the primary that is no longer attached.
    store(WindowState{2200, 100, 1400, 900, true});
    restore_window_state(*window);
    EXPECT_EQ(window->log, std::vector<std::string>{"maximize"});
    EXPECT_EQ(window->size, (PhysicalSize{1200, 800}));

    window->log.clear();
    store(WindowState{2200, 100, 1400, 900, false});
    restore_window_state(*window);
    EXPECT_TRUE(window->log.empty());
}

// A failed monitor query and an empty monitor list behave alike: no geometry is placed, and only
// the flag decides on maximize.
TEST_F(RestoreWindowState, MonitorQueryFailureCountsAsNoMonitors) {
    store(WindowState{30, 40, 1400, 900, true});
    window->fail.available_monitors = true;
    restore_window_state(*window);
    EXPECT_EQ(window->log, std::vector<std::string>{"maximize"});

    window->log.clear();
    window->fail = {};
    window->monitors.clear();
    restore_window_state(*window);
    EXPECT_EQ(window->log, std::vector<std::string>{"maximize"});
}

// Left and top edges count as inside, right and bottom as outside: 1420 + 1000 / 2 = 1920 falls on
// the right edge and fails, while 1419 gives 1919 and passes; 1001 / 2 rounds down to 500, and a y
// of 1060 gives 1080, which fails.
TEST_F(RestoreWindowState, TestPointOnMonitorEdges) {
    // The point is (x + width / 2, y + 20); the monitor is (0, 0) 1920 x 1080.
    struct Case {
        const char* name;
        WindowState state;
        bool visible;
    } cases[] = {
        {"centre on right edge", {1420, 100, 1000, 600, false}, false},
        {"centre just left of right edge", {1419, 100, 1000, 600, false}, true},
        {"centre on left edge", {-500, 100, 1000, 600, false}, true},
        {"centre just left of left edge", {-501, 100, 1000, 600, false}, false},
        {"odd width halves down, inside", {1419, 100, 1001, 600, false}, true},
        {"odd width halves down, outside", {1420, 100, 1001, 600, false}, false},
        {"point on bottom edge", {100, 1060, 1000, 600, false}, false},
        {"point just above bottom edge", {100, 1059, 1000, 600, false}, true},
        {"point on top edge", {100, -20, 1000, 600, false}, true},
        {"point just above top edge", {100, -21, 1000, 600, false}, false},
        {"zero size in the corner", {0, -20, 0, 0, false}, true},
    };
    for (const Case& c : cases) {
        window->log.clear();
        store(c.state);
        restore_window_state(*window);
        // Every row has the flag false, so any logged call means the geometry was placed.
        EXPECT_EQ(!window->log.empty(), c.visible) << c.name;
    }
}

// The point (-1800 + 700, -10 + 20) = (-1100, 10) lies on the left monitor in either list order,
// and the primary's 1.5 scale does not change the physical check.
TEST_F(RestoreWindowState, MonitorLeftOfPrimaryInAnyOrder) {
    const Monitor left{"left", {-1920, 0}, {1920, 1080}, 1.0};
    const Monitor primary{"primary", {0, 0}, {2560, 1440}, 1.5};
    store(WindowState{-1800, -10, 1400, 900, false});
    for (auto monitors :
         {std::vector<Monitor>{left, primary}, std::vector<Monitor>{primary, left}}) {
        window->log.clear();
        window->monitors = monitors;
        restore_window_state(*window);
        EXPECT_EQ(window->log, (std::vector<std::string>{"set_size", "set_position"}));
        EXPECT_EQ(window->position, (PhysicalPosition{-1800, -10}));
    }
}

// Checking the point and edges must not wrap at 32 bits: "centre beyond the range" gives INT32_MAX
// - 10 + 50, past INT32_MAX, and "just inside" puts y at INT32_MAX, within the far monitor, whose
// right edge lies beyond 32 bits.
TEST_F(RestoreWindowState, ExtremeHandEditedValuesAreSafe) {
    const Monitor everywhere{"huge", {INT32_MIN, INT32_MIN}, {UINT32_MAX, UINT32_MAX}, 1.0};
    const Monitor far_corner{
        "far", {INT32_MAX - 100, INT32_MAX - 100}, {UINT32_MAX, UINT32_MAX}, 1.0};
    struct Case {
        const char* name;
        WindowState state;
        std::vector<Monitor> monitors;
        bool visible;
    } cases[] = {
        {"all at maximum",
         {INT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX, true},
         {everywhere, far_corner},
         false},
        // Wrapped to 32 bits these points would land on the huge monitor.
        {"centre beyond the range",
         {INT32_MAX - 10, 0, 100, 1, false},
         {everywhere, far_corner},
         false},
        {"test y beyond the range",
         {0, INT32_MAX - 10, 0, 0, false},
         {everywhere, far_corner},
         false},
        {"just inside the range",
         {INT32_MAX - 50, INT32_MAX - 20, 0, 0, false},
         {far_corner},
         true},
        {"all at minimum", {INT32_MIN, INT32_MIN, 0, 0, true}, {everywhere}, true},
        {"minimum with huge width",
         {INT32_MIN, INT32_MIN, UINT32_MAX, 0, false},
         {everywhere},
         true},
    };
    for (const Case& c : cases) {
        window->log.clear();
        window->maximized = false;
        window->monitors = c.monitors;
        store(c.state);
        restore_window_state(*window);
        // Placed means the first call was set_size, so a log holding only "maximize" does not
        // count.
        const bool placed = !window->log.empty() && window->log.front() == "set_size";
        EXPECT_EQ(placed, c.visible) << c.name;
        // Whatever the geometry, the window ends maximized exactly when the stored flag says so.
        EXPECT_EQ(window->maximized, c.state.maximized) << c.name;
    }
}

// A window made with visible false gets all three steps but is not shown by the restore.
TEST_F(RestoreWindowState, HiddenWindowStaysHidden) {
    platform::WindowConfig config;
    config.label = "other";
    config.visible = false;
    auto hidden = std::make_shared<FakeWindow>(app, config);
    hidden->monitors = window->monitors;
    store(WindowState{30, 40, 1400, 900, true});
    restore_window_state(*hidden);
    EXPECT_EQ(hidden->log, (std::vector<std::string>{"set_size", "set_position", "maximize"}));
    EXPECT_FALSE(hidden->visible);
}

// The first save stores the normal geometry on the added left monitor; the second, maximized,
// keeps that geometry and sets the flag; a new app on the same data folder then restores size,
// position and maximize, with its point (-1500 + 600, 220) on the left monitor.
TEST_F(WindowStateFiles, SaveThenRestoreIntoNewWindow) {
    window->position = {-1500, 200};
    window->monitors.push_back(Monitor{"left", {-1920, 0}, {1920, 1200}, 1.0});
    save_window_state(*window);
    window->maximized = true;
    save_window_state(*window);

    FakeApp next;
    next.app_data = data;
    auto fresh = next.add_window("main");
    fresh->monitors = window->monitors;
    restore_window_state(*fresh);
    EXPECT_EQ(fresh->log, (std::vector<std::string>{"set_size", "set_position", "maximize"}));
    EXPECT_EQ(fresh->position, (PhysicalPosition{-1500, 200}));
    EXPECT_EQ(fresh->size, (PhysicalSize{1200, 800}));
    EXPECT_TRUE(fresh->maximized);
}

}  // namespace
