/*
 * Tests the Linux download helpers reserve_download_file and move_to_free_name inside a fresh
 * mkdtemp folder for each test. The fixture writes existing files with put and makes a finished
 * download with downloaded(), which reserves a temporary file and fills it. The tests check that
 * reservation creates missing folders and gives distinct, hidden, empty files, that the final move
 * takes the first name not in use, and how a missing temporary file fails.
 */
#include "platform/linux/download_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;
namespace li = platform::linux_impl;

namespace {

class DownloadFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
        char tmpl[] = "/tmp/norvel-downloads-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when removal fails.
        fs::remove_all(dir, ec);
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // A finished download: the temporary file with its bytes.
    fs::path downloaded(const std::string& name, const std::string& bytes) {
        auto temp = li::reserve_download_file(dir, name);
        EXPECT_TRUE(temp.ok()) << temp.error().message;
        // trunc overwrites the empty file that the reservation created.
        std::ofstream(*temp, std::ios::binary | std::ios::trunc) << bytes;
        return *temp;
    }
    fs::path dir;
};

TEST_F(DownloadFilesTest, TemporaryFileIsHiddenEmptyAndUniqueInTheFolder) {
    // The folder does not exist yet. The parent-path check below shows that reservation creates
    // it.
    auto a = li::reserve_download_file(dir / "new" / "folder", "rapor.csv");
    auto b = li::reserve_download_file(dir / "new" / "folder", "rapor.csv");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
    for (const fs::path& p : {*a, *b}) {
        EXPECT_EQ(p.parent_path(), dir / "new" / "folder");
        // rfind(..., 0) == 0 is a prefix test: the name starts with ".rapor.csv.".
        EXPECT_EQ(p.filename().string().rfind(".rapor.csv.", 0), 0u) << p;
        EXPECT_EQ(fs::file_size(p), 0u);
    }
}

TEST_F(DownloadFilesTest, TakenNamesAreLeftAloneAndTheNextFreeOneIsUsed) {
    const struct {
        const char* what;
        std::vector<std::string> present;
        std::vector<std::string> folders;
        std::string expected;
    } cases[] = {
        {"free", {}, {}, "rapor.csv"},
        {"taken", {"rapor.csv"}, {}, "rapor (1).csv"},
        {"two taken", {"rapor.csv", "rapor (1).csv"}, {}, "rapor (2).csv"},
        {"gap", {"rapor.csv", "rapor (2).csv"}, {}, "rapor (1).csv"},
        {"a folder of the name", {}, {"rapor.csv"}, "rapor (1).csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so files from the previous case cannot take
        // names.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& name : c.present) put(name, "old " + name);
        for (const auto& name : c.folders) fs::create_directory(dir / name);
        const fs::path temp = downloaded("rapor.csv", "new bytes");

        // The result is the bare name that was chosen, not a full path.
        auto got = li::move_to_free_name(temp, dir, "rapor.csv");
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(*got, c.expected);
        EXPECT_EQ(slurp(dir / c.expected), "new bytes");
        EXPECT_FALSE(fs::exists(temp));
        for (const auto& name : c.present) EXPECT_EQ(slurp(dir / name), "old " + name);
    }
}

TEST_F(DownloadFilesTest, AMissingTemporaryFileFailsWithItsOsErrorAndTouchesNothing) {
    put("rapor.csv", "old");
    auto got = li::move_to_free_name(dir / ".gone", dir, "rapor.csv");
    ASSERT_FALSE(got.ok());
    // Errors read as the system message followed by "(os error N)".
    EXPECT_EQ(got.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(slurp(dir / "rapor.csv"), "old");
    EXPECT_FALSE(fs::exists(dir / "rapor (1).csv"));
}

}  // namespace
