/*
 * Tests update_first_seen, which keeps the record guncelleme.json in the app's data folder. When
 * the record names the given version, its first_seen second comes back and the file stays as it
 * is. Otherwise a compact record with the clock's second is written and newly_recorded is set.
 * FakeApp supplies the data folder or an error, and fixed_clock makes the time known.
 */
#include "update/first_seen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/testing/fake_app.h"
#include "test_files.h"

namespace fs = std::filesystem;
using platform::testing::FakeApp;

namespace {

constexpr uint64_t kNow = 1'700'000'000;
uint64_t fixed_clock() { return kNow; }

class FirstSeenTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fresh_test_dir("norvel-first-seen");
        // The data folder does not exist before the first call.
        data_dir = root / "data" / "app.kavrano.desktop";
        app.app_data = data_dir;
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path record() const { return data_dir / "guncelleme.json"; }
    void write_record(const std::string& text) const {
        fs::create_directories(data_dir);
        std::ofstream(record(), std::ios::binary) << text;
    }

    fs::path root, data_dir;
    FakeApp app;
};

// The exact bytes of a written record: first_seen before version, with no spaces.
const std::string kFresh = R"({"first_seen":1700000000,"version":"1.6.0"})";

TEST_F(FirstSeenTest, RecordContentsDecideWhetherTheVersionIsNew) {
    // The cases show strict parsing. first_seen must be a plain non-negative integer that fits in
    // 64 bits, so no fraction, exponent or "-0" is accepted. version must match exactly. The top
    // level must be one object and nothing after it, and the file must be valid UTF-8.
    struct Case {
        const char* what;
        std::string text;
        bool kept;        // the record counts: its second comes back, file untouched
        uint64_t second;  // when kept
    } cases[] = {
        {"same version", R"({"first_seen":0,"version":"1.6.0"})", true, 0},
        {"largest second", R"({"first_seen":18446744073709551615,"version":"1.6.0"})", true,
         18446744073709551615u},
        {"second in the future", R"({"first_seen":1800000000,"version":"1.6.0"})", true,
         1800000000},
        {"members in the other order", R"({"version":"1.6.0","first_seen":7})", true, 7},
        {"extra member", R"({"a":[1],"first_seen":7,"version":"1.6.0"})", true, 7},
        {"white space around", " {\"first_seen\" : 7 ,\n\"version\":\"1.6.0\"}\n", true, 7},
        {"other version", R"({"first_seen":7,"version":"1.7.0"})", false, 0},
        {"leading v", R"({"first_seen":7,"version":"v1.6.0"})", false, 0},
        {"pre-release suffix", R"({"first_seen":7,"version":"1.6.0-RC"})", false, 0},
        {"trailing blank in version", R"({"first_seen":7,"version":"1.6.0 "})", false, 0},
        {"version not a string", R"({"first_seen":7,"version":160})", false, 0},
        {"no version", R"({"first_seen":7})", false, 0},
        {"no first_seen", R"({"version":"1.6.0"})", false, 0},
        {"fraction", R"({"first_seen":7.0,"version":"1.6.0"})", false, 0},
        {"exponent", R"({"first_seen":7e0,"version":"1.6.0"})", false, 0},
        {"negative", R"({"first_seen":-7,"version":"1.6.0"})", false, 0},
        {"negative zero", R"({"first_seen":-0,"version":"1.6.0"})", false, 0},
        {"beyond 64 bits", R"({"first_seen":18446744073709551616,"version":"1.6.0"})", false, 0},
        {"digits in a string", R"({"first_seen":"7","version":"1.6.0"})", false, 0},
        {"null", R"({"first_seen":null,"version":"1.6.0"})", false, 0},
        {"array", R"([{"first_seen":7,"version":"1.6.0"}])", false, 0},
        {"number", "7", false, 0},
        {"object and more", R"({"first_seen":7,"version":"1.6.0"}x)", false, 0},
        {"two objects", R"({"first_seen":7,"version":"1.6.0"}{})", false, 0},
        {"not JSON", "first_seen=7", false, 0},
        {"empty", "", false, 0},
        {"not UTF-8", "{\"first_seen\":7,\"version\":\"1.6.0\",\"x\":\"\xFF\"}", false, 0},
    };
    // A rejected record is replaced by kFresh. The next case overwrites it again before its call.
    for (const Case& c : cases) {
        write_record(c.text);
        const FirstSeen seen = update_first_seen(app, "1.6.0", fixed_clock);
        if (c.kept) {
            EXPECT_EQ(seen, (FirstSeen{c.second, false})) << c.what;
            EXPECT_EQ(slurp(record()), c.text) << c.what;
        } else {
            EXPECT_EQ(seen, (FirstSeen{kNow, true})) << c.what;
            EXPECT_EQ(slurp(record()), kFresh) << c.what;
        }
    }
}

TEST_F(FirstSeenTest, NoRecordCreatesTheFolderAndACompactRecord) {
    EXPECT_EQ(update_first_seen(app, "1.6.0", fixed_clock), (FirstSeen{kNow, true}));
    EXPECT_EQ(slurp(record()), kFresh);
    // The written record counts at the next call; only the file is left behind.
    EXPECT_EQ(update_first_seen(app, "1.6.0", [] { return kNow + 50; }), (FirstSeen{kNow, false}));
    EXPECT_EQ(std::distance(fs::directory_iterator(data_dir), fs::directory_iterator()), 1);
}

TEST_F(FirstSeenTest, AnotherVersionReplacesTheRecordAndGoingBackIsANewSight) {
    write_record(R"({"first_seen":5,"version":"1.6.0"})");
    // A different version replaces the record, so the record holds only one version at a time.
    EXPECT_EQ(update_first_seen(app, "1.7.0", fixed_clock), (FirstSeen{kNow, true}));
    EXPECT_EQ(slurp(record()), R"({"first_seen":1700000000,"version":"1.7.0"})");
    // The record now holds 1.7.0, so returning to 1.6.0 records it again with the new second.
    EXPECT_EQ(update_first_seen(app, "1.6.0", [] { return kNow + 9; }),
              (FirstSeen{kNow + 9, true}));
}

TEST_F(FirstSeenTest, VersionTextIsWrittenWithStandardEscapes) {
    EXPECT_TRUE(update_first_seen(app, "1.6.0-\"q\"\\ü", fixed_clock).newly_recorded);
    EXPECT_EQ(slurp(record()), R"({"first_seen":1700000000,"version":"1.6.0-\"q\"\\ü"})");
    EXPECT_FALSE(update_first_seen(app, "1.6.0-\"q\"\\ü", fixed_clock).newly_recorded);
}

TEST_F(FirstSeenTest, WithoutADataFolderTheVersionIsSeenNowAndNotNew) {
    // Without a data folder, the clock's second comes back as not new and nothing is written under
    // root.
    app.app_data = platform::Error{"no folder"};
    EXPECT_EQ(update_first_seen(app, "1.6.0", fixed_clock), (FirstSeen{kNow, false}));
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(FirstSeenTest, AFailingWriteReportsNewOnEveryCall) {
    // A file where the folder should be: neither folder nor record can be made.
    std::ofstream(root / "data") << "x";
    EXPECT_EQ(update_first_seen(app, "1.6.0", fixed_clock), (FirstSeen{kNow, true}));
    EXPECT_EQ(update_first_seen(app, "1.6.0", [] { return kNow + 1; }),
              (FirstSeen{kNow + 1, true}));
    EXPECT_EQ(slurp(root / "data"), "x");
}

TEST_F(FirstSeenTest, ClockBefore1970RecordsZero) {
    // A clock reading of zero is written and returned as zero.
    EXPECT_EQ(update_first_seen(app, "1.6.0", [] { return uint64_t{0}; }), (FirstSeen{0, true}));
    EXPECT_EQ(slurp(record()), R"({"first_seen":0,"version":"1.6.0"})");
}

}  // namespace
