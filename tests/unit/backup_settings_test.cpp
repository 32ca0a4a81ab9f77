/*
 * Tests backup_get_config and backup_set_config, which keep one JSON value in a settings file
 * under the app-data path, along with the backup folder commands. Setting stores compact JSON with
 * sorted keys, refuses text over 4096 bytes, and keeps the earlier file when it refuses. Getting
 * yields null for a missing or malformed file, or for a folder in the file's place, and creates
 * nothing. backup_folder names the folder under documents without making it, while
 * backup_open_folder makes it before passing it to the opener.
 */
#include "commands/backup_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "commands/backup_folder_commands.h"
#include "platform/testing/fake_app.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::testing::FakeApp;

namespace {

// The app-data path points at a folder that does not exist yet, so the first store must create it.
struct Settings {
    ScratchDir home;
    FakeApp app;
    fs::path data = home.path / "data" / "app.kavrano.desktop";
    fs::path file = data / "yedek-ayari.json";
    Settings() { app.app_data = data; }
    std::string stored() { return slurp(file); }
    // Writes raw bytes directly, bypassing backup_set_config, to test what the reader accepts.
    void store_by_hand(const std::string& text) {
        fs::create_directories(data);
        std::ofstream(file, std::ios::binary) << text;
    }
};

// A JSON string whose compact text takes exactly `bytes` bytes.
json string_of_bytes(size_t bytes) { return json(std::string(bytes - 2, 'a')); }

}  // namespace

TEST(BackupSettings, StoredCompactSortedAndReadBack) {
    Settings s;
    // An absent file reads as null, not as an error.
    EXPECT_EQ(backup_get_config(s.app).value(), json(nullptr));
    EXPECT_FALSE(fs::exists(s.data));  // reading creates nothing

    json sent = json::parse(R"({ "zaman": "23:00", "aktif": true,
                                 "liste": [ 1, 2.5, {"b": null, "a": "ç"} ] })");
    ASSERT_TRUE(backup_set_config(s.app, sent));
    // Keys are sorted and spaces dropped. "ç" is stored as its raw UTF-8 bytes rather than an
    // escape.
    EXPECT_EQ(s.stored(), R"({"aktif":true,"liste":[1,2.5,{"a":"ç","b":null}],"zaman":"23:00"})");
    EXPECT_EQ(backup_get_config(s.app).value(), sent);

    // Storing null writes the four letters "null", which read back as null.
    ASSERT_TRUE(backup_set_config(s.app, json(nullptr)));
    EXPECT_EQ(s.stored(), "null");
    EXPECT_EQ(backup_get_config(s.app).value(), json(nullptr));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(s.data), fs::directory_iterator()), 1);
}

TEST(BackupSettings, LimitIs4096BytesOfUtf8) {
    Settings s;
    // Storing a value first means a refused case must leave this text in place rather than its
    // own.
    ASSERT_TRUE(backup_set_config(s.app, json{{"k", 1}}));
    struct Case {
        json value;
        bool fits;
    } cases[] = {
        {string_of_bytes(4096), true},
        {string_of_bytes(4097), false},
        // 2048 two-byte letters and the quotation marks: 4098 bytes.
        {json([] {
             std::string t;
             for (int i = 0; i < 2048; ++i) t += "ç";
             return t;
         }()),
         false},
        {json::parse(std::string(2048, '[') + std::string(2048, ']')), true},
        {json::parse(std::string(2049, '[') + std::string(2049, ']')), false},
    };
    for (const Case& c : cases) {
        auto status = backup_set_config(s.app, c.value);
        // This is the exact text whose length is checked against the limit.
        const std::string text = compact_settings_text(c.value);
        if (c.fits) {
            EXPECT_TRUE(status) << text.size();
            EXPECT_EQ(s.stored(), text);
        } else {
            ASSERT_FALSE(status) << text.size();
            EXPECT_EQ(status.error().message, "Yedek ayarı çok büyük.");
            EXPECT_NE(s.stored(), text);
        }
    }
    // A refusal kept what was stored before it.
    ASSERT_TRUE(backup_set_config(s.app, json{{"k", 2}}));
    EXPECT_FALSE(backup_set_config(s.app, string_of_bytes(5000)));
    EXPECT_EQ(s.stored(), R"({"k":2})");
}

// Only one whole JSON value, with JSON white space around it, is read back. A BOM, comments,
// trailing commas, two values, empty text, broken UTF-8, a form feed, or 5000 levels of nesting
// each read as null rather than as a failure.
TEST(BackupSettings, OnlyExactlyOneJsonValueCountsAsStored) {
    struct Case {
        std::string text;
        json expected;
    } cases[] = {
        {"{\"a\":1}", json{{"a", 1}}},
        {" \t\r\n[1, 2]\n", json::array({1, 2})},
        {"\"metin\"", json("metin")},
        {"\xEF\xBB\xBF{\"a\":1}", nullptr},
        {"{\"a\":1} // not", nullptr},
        {"/* not */ {\"a\":1}", nullptr},
        {"{\"a\":1,}", nullptr},
        {"[1,]", nullptr},
        {"1 2", nullptr},
        {"{} {}", nullptr},
        {"", nullptr},
        {"\xff\"x\"", nullptr},        // not UTF-8
        {"\"\xc3\x28\"", nullptr},     // not UTF-8 inside a string
        {"\f1", nullptr},              // form feed is no JSON white space
        {std::string(5000, '[') + std::string(5000, ']'), nullptr},
    };
    for (const Case& c : cases) {
        Settings s;
        s.store_by_hand(c.text);
        auto value = backup_get_config(s.app);
        // Bad content never makes the read fail; it only yields null.
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, c.expected) << c.text.substr(0, 40);
    }
    Settings folder_in_the_way;
    fs::create_directories(folder_in_the_way.file);
    EXPECT_EQ(backup_get_config(folder_in_the_way.app).value(), json(nullptr));
}

TEST(BackupSettings, FailuresOfTheDataFolder) {
    FakeApp none;
    // Without an app-data path, both calls fail with the app's own error.
    EXPECT_EQ(backup_get_config(none).error().message, "unknown path");
    EXPECT_EQ(backup_set_config(none, json(1)).error().message, "unknown path");

    Settings blocked;
    // A file standing where the data folder goes makes folder creation fail with "Not a
    // directory".
    fs::create_directories(blocked.data.parent_path());
    std::ofstream(blocked.data) << "a file where the folder goes";
    EXPECT_EQ(backup_set_config(blocked.app, json(1)).error().message,
              "Not a directory (os error 20)");

    // The target is a folder: the rename fails, nothing is left behind.
    Settings folder;
    fs::create_directories(folder.file / "x");
    auto status = backup_set_config(folder.app, json(1));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Is a directory (os error 21)");
    // Only the blocking folder remains, so the temporary written before the failed rename was
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.data), fs::directory_iterator()), 1);
}

TEST(BackupFolderCommands, FolderIsReportedUncreatedAndOpenedCreated) {
    ScratchDir home;
    FakeApp app;
    app.documents = home.path;
    const fs::path folder = home.path / "Norvel Yedek";
    // Reporting the path does not create the folder.
    EXPECT_EQ(backup_folder(app).value(), folder.string());
    EXPECT_FALSE(fs::exists(folder));

    // Opening creates the folder first, then hands its path to the opener, which records it.
    ASSERT_TRUE(backup_open_folder(app));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(app.fake_opener.paths, std::vector<std::string>{folder.string()});

    app.fake_opener.error = platform::Error{"the opener refused"};
    // An opener error is passed back unchanged.
    EXPECT_EQ(backup_open_folder(app).error().message, "the opener refused");

    FakeApp none;
    EXPECT_EQ(backup_folder(none).error().message, "unknown path");
    EXPECT_EQ(backup_open_folder(none).error().message, "unknown path");
    EXPECT_TRUE(none.fake_opener.paths.empty());
}

TEST(BackupFolderCommands, AFileInTheFolderPlaceOpensNothing) {
    ScratchDir home;
    FakeApp app;
    app.documents = home.path;
    std::ofstream(home.path / "Norvel Yedek") << "x";
    // Creation fails on the file in the way, so the opener is never called. backup_folder still
    // reports the path.
    EXPECT_EQ(backup_open_folder(app).error().message, "Not a directory (os error 20)");
    EXPECT_TRUE(app.fake_opener.paths.empty());
    EXPECT_EQ(backup_folder(app).value(), (home.path / "Norvel Yedek").string());
}
