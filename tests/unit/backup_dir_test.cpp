/*
 * Checks two functions. backup_dir returns the backup folder inside the app's documents folder
 * and, when that folder is missing, moves a folder of the former name into its place. path_text
 * renders a path as UTF-8 text. Each case builds a fresh scratch home, plants a folder, a file or
 * nothing at both names, and compares what is there afterwards.
 */
#include "commands/backup_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/fake_app.h"
#include "scratch_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;
using platform::testing::FakeApp;

namespace {

enum class Entry { none, folder, file };

// A folder gets a marker file inside, so its content can later show which folder ended up at the
// current name. A file holds the marker directly.
void make(const fs::path& path, Entry kind, const std::string& marker) {
    if (kind == Entry::folder) {
        fs::create_directories(path);
        std::ofstream(path / "icerik") << marker;
    } else if (kind == Entry::file) {
        std::ofstream(path) << marker;
    }
}

Entry kind_of(const fs::path& path) {
    // The folder test comes first because exists is also true for folders.
    if (fs::is_directory(path)) return Entry::folder;
    return fs::exists(path) ? Entry::file : Entry::none;
}

}  // namespace

TEST(BackupDir, FormerFolderMovesOnlyIntoAnEmptyPlace) {
    struct Case {
        Entry current, former;
        // afterwards:
        Entry current_after, former_after;
        const char* current_marker;  // whose content "Norvel Yedek" holds
    } cases[] = {
        {Entry::none, Entry::none, Entry::none, Entry::none, ""},
        {Entry::none, Entry::folder, Entry::folder, Entry::none, "former"},
        {Entry::folder, Entry::folder, Entry::folder, Entry::folder, "current"},
        {Entry::file, Entry::folder, Entry::file, Entry::folder, "current"},
        {Entry::none, Entry::file, Entry::none, Entry::file, ""},
    };
    // Only the case with nothing at the current name and a folder at the former one moves
    // anything; a file at either name blocks the move. The returned path is the current one in
    // every case, even when nothing exists there.
    for (const Case& c : cases) {
        ScratchDir home;
        const fs::path current = home.path / "Norvel Yedek";
        const fs::path former = home.path / "Kavrano Yedek";
        make(current, c.current, "current");
        make(former, c.former, "former");
        FakeApp app;
        app.documents = home.path;

        auto dir = backup_dir(app);
        ASSERT_TRUE(dir) << dir.error().message;
        EXPECT_EQ(*dir, current);
        // The row index comes from the element's address in the array, so a failure names its
        // case.
        const int row = static_cast<int>(&c - cases);
        EXPECT_EQ(kind_of(current), c.current_after) << row;
        EXPECT_EQ(kind_of(former), c.former_after) << row;
        if (c.current_after == Entry::folder) {
            EXPECT_EQ(slurp(current / "icerik"), c.current_marker) << row;
        }
    }
}

TEST(BackupDir, NoDocumentsFolderIsAnUnknownPath) {
    FakeApp app;  // its document folder fails
    auto dir = backup_dir(app);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().message, "unknown path");
}

TEST(BackupDir, PathTextReplacesBytesThatAreNotUtf8) {
    // The 0xFF byte is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD, while valid
    // multi-byte UTF-8 passes through unchanged.
    EXPECT_EQ(path_text(fs::path("/ev/Belgeler\xff/Norvel Yedek")),
              "/ev/Belgeler\xef\xbf\xbd/Norvel Yedek");
    EXPECT_EQ(path_text(fs::path("/ev/Çalışma/Norvel Yedek")), "/ev/Çalışma/Norvel Yedek");
}
