/*
 * Exercises backup_save, which decodes each Base64 entry of a request into the backup folder under
 * the documents path and answers with that folder's path. The request is checked first, and a
 * refusal touches nothing. The folder is then made, and a folder of the former name is moved into
 * its place. Every file is written to a temporary name, and only after all writes succeed are the
 * temporaries renamed to their final names. After that, older exports and stale temporaries of
 * export names are removed. Each test compares folder listings, so a failure in any phase leaves a
 * known shape.
 */
#include "commands/backup_save.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "commands/backup_phases.h"
#include "platform/testing/fake_app.h"
#include "scratch_dir.h"
#include "test_base64.h"
#include "test_files.h"

namespace fs = std::filesystem;
using platform::testing::FakeApp;

namespace {

const std::string kSales = "Norvel-Satis-Listesi-2024-05-01.xlsx";
const std::string kPurchases = "Norvel-Alis-Listesi-2024-05-01.xlsx";
const std::string kStock = "Norvel-Aksesuar-Stok-1.xlsx";
const std::string kAccessorySales = "Norvel-Aksesuar-Satis-1.xlsx";

// Tests state file contents as raw bytes, and this helper encodes them the way a real request
// carries them.
BackupFile file(const std::string& name, const std::string& content) {
    return {name, base64_encode(content)};
}

// A missing folder, or a path that is not a directory, gives an empty set rather than throwing, so
// a failure that never made the folder can still be compared.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void put(const fs::path& path, const std::string& content) { std::ofstream(path) << content; }

// Appends the suffix that backup_save gives a file while it is still being written.
std::string temp(const std::string& name) { return name + ".yaziliyor"; }

// Each instance gets its own scratch home, used as the app's documents path, so every test starts
// with no backup folder.
struct Backups {
    ScratchDir home;
    FakeApp app;
    fs::path folder = home.path / "Norvel Yedek";
    Backups() { app.documents = home.path; }
    platform::Result<std::string> save(std::vector<BackupFile> files) {
        return backup_save(app, std::move(files));
    }
};

// Gives "<saved>" on success or the error message otherwise, so one EXPECT_EQ can check either
// outcome.
std::string error_of(const platform::Result<std::string>& result) {
    return result ? "<saved>" : result.error().message;
}

}  // namespace

TEST(BackupSave, WritesEveryExportAndRemovesOnlyOlderExports) {
    Backups b;
    // A directory bearing an export name is left alone, because removal only deletes regular
    // files.
    fs::create_directories(b.folder / "Norvel-Satis-Listesi-9.xlsx");  // a folder of an export name
    // None of these match the export pattern. The temporary among them was written just now, so it
    // reads as a save in progress and stays.
    const std::vector<std::string> others = {
        "Norvel-Satis-Listesi-1.XLSX", "notlar.txt", temp("Norvel-Satis-Listesi-1.xlsx"),
        "Norvel-Satis-Listesi-1.xlsx.bak", ".yedek-ayari.json.AbC123"};
    for (const auto& name : others) put(b.folder / name, "other");
    put(b.folder / "Norvel-Satis-Listesi-1.xlsx", "older");
    put(b.folder / "Kavrano-Aksesuar-Stok-7.xlsx", "older");
    put(b.folder / kSales, "to be replaced");

    // At 3 MiB plus one byte, with bytes cycling through 251 values, this shows that a large file
    // is written whole and in order.
    std::string big(3 * 1024 * 1024 + 1, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    auto saved = b.save({file(kSales, "sales"), file(kPurchases, ""), file(kStock, big),
                         file(kAccessorySales, std::string("\0\xff\n", 3))});
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, b.folder.string());

    EXPECT_EQ(slurp(b.folder / kSales), "sales");
    EXPECT_TRUE(fs::exists(b.folder / kPurchases));
    EXPECT_EQ(fs::file_size(b.folder / kPurchases), 0u);
    EXPECT_EQ(slurp(b.folder / kStock), big);
    EXPECT_EQ(slurp(b.folder / kAccessorySales), std::string("\0\xff\n", 3));
    std::set<std::string> expected(others.begin(), others.end());
    // Expected: every non-export name, the directory of an export name, and exactly the four files
    // just saved. Both older export files are gone.
    expected.insert({kSales, kPurchases, kStock, kAccessorySales, "Norvel-Satis-Listesi-9.xlsx"});
    EXPECT_EQ(listing(b.folder), expected);
}

// A file written by one save counts as older for the next save that leaves it out.
TEST(BackupSave, ANextSaveOfOneExportRemovesTheOther) {
    Backups b;
    const std::string second = "Norvel-Satis-Listesi-2024-06-01.xlsx";
    ASSERT_TRUE(b.save({file(kSales, "a"), file(second, "b")}));
    EXPECT_EQ(listing(b.folder), (std::set<std::string>{kSales, second}));
    ASSERT_TRUE(b.save({file(second, "c")}));
    EXPECT_EQ(listing(b.folder), (std::set<std::string>{second}));
    EXPECT_EQ(slurp(b.folder / second), "c");
}

TEST(BackupSave, RemovesLeftoversOfInterruptedSavesOfExportNamesOnly) {
    Backups b;
    fs::create_directories(b.folder);
    // Leftovers are dated five minutes back so they read as abandoned. The fresh temporary put at
    // the end of setup reads as still in use.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    auto left = [&](const std::string& name) {
        put(b.folder / name, "left");
        fs::last_write_time(b.folder / name, long_ago);
    };
    // What a quit during a save leaves, of this save's names and of others.
    const std::vector<std::string> leftovers = {temp(kSales), temp(kStock),
                                                temp("Kavrano-Alis-Listesi-1.xlsx")};
    for (const auto& name : leftovers) left(name);
    // These fail the pattern in some way: wrong-case suffix, a non-export base, no digits, an
    // extra suffix, the bare suffix, or the suffix in upper case.
    const std::vector<std::string> others = {
        temp("Norvel-Satis-Listesi-1.XLSX"), temp("notlar.txt"), temp("Norvel-Satis-Listesi-.xlsx"),
        temp(kPurchases) + ".bak", ".yaziliyor", "Norvel-Satis-Listesi-1.xlsx.YAZILIYOR"};
    for (const auto& name : others) left(name);
    // A directory and a link of such a name, and a temporary that a save
    // beside this one is writing now, stay.
    fs::create_directories(b.folder / temp("Norvel-Satis-Listesi-2.xlsx"));
    fs::create_symlink(b.folder / "notlar.txt", b.folder / temp("Norvel-Satis-Listesi-3.xlsx"));
    put(b.folder / temp(kAccessorySales), "being written");

    // Only one file is saved, yet stale temporaries of other export names go as well.
    ASSERT_TRUE(b.save({file(kSales, "new")}));
    std::set<std::string> expected(others.begin(), others.end());
    expected.insert({kSales, temp("Norvel-Satis-Listesi-2.xlsx"),
                     temp("Norvel-Satis-Listesi-3.xlsx"), temp(kAccessorySales)});
    EXPECT_EQ(listing(b.folder), expected);
    EXPECT_EQ(slurp(b.folder / kSales), "new");
}

// Refused: an empty request, five files where four succeed elsewhere, a path-like name, an
// uppercase suffix, and a temporary name. Each gets the same message.
TEST(BackupSave, RefusedRequestsTouchNothing) {
    const std::vector<std::vector<BackupFile>> requests = {
        {},
        {file(kSales, "1"), file(kPurchases, "2"), file(kStock, "3"), file(kAccessorySales, "4"),
         file("Norvel-Satis-Listesi-5.xlsx", "5")},
        {file(kSales, "1"), file(kPurchases, "2"), file(kStock, "3"), file("../x.xlsx", "4")},
        {file("Norvel-Satis-Listesi-1.XLSX", "1")},
        {file(temp(kSales), "1")},
    };
    for (const auto& request : requests) {
        Backups b;
        // The folder of the former name is present, so the listing also shows that a refused
        // request does not move it.
        fs::create_directories(b.home.path / "Kavrano Yedek");
        EXPECT_EQ(error_of(b.save(request)), "Geçersiz yedek dosyası.") << request.size();
        EXPECT_EQ(listing(b.home.path), (std::set<std::string>{"Kavrano Yedek"}));
    }
    // Without a documents path, the save fails with the app's own error.
    FakeApp no_documents;
    EXPECT_EQ(error_of(backup_save(no_documents, {file(kSales, "1")})), "unknown path");
}

TEST(BackupSave, FormerFolderIsMovedAndTheAnswerIsTheNewPath) {
    Backups b;
    fs::create_directories(b.home.path / "Kavrano Yedek");
    // This export inside the moved folder counts as older and is removed, while the non-export
    // file travels with the folder.
    put(b.home.path / "Kavrano Yedek" / "Kavrano-Satis-Listesi-1.xlsx", "old");
    put(b.home.path / "Kavrano Yedek" / "not.txt", "keep");
    auto saved = b.save({file(kSales, "new")});
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, b.folder.string());
    EXPECT_EQ(listing(b.home.path), (std::set<std::string>{"Norvel Yedek"}));
    EXPECT_EQ(listing(b.folder), (std::set<std::string>{kSales, "not.txt"}));
}

TEST(BackupSave, EachPhaseStopsWhereItFails) {
    {
        SCOPED_TRACE("the folder cannot be made: a file has its name");
        Backups b;
        // A regular file where the folder goes makes folder creation fail with "Not a directory".
        put(b.folder, "a file");
        EXPECT_EQ(error_of(b.save({file(kSales, "1")})), "Not a directory (os error 20)");
    }
    {
        SCOPED_TRACE("bad Base64 in the second file: the first temporary stays");
        Backups b;
        // "QQ" is sent as-is rather than encoded, and it lacks padding. The first file's temporary
        // was already written, and the error does not clean it up.
        auto failed = b.save({file(kSales, "1"), {kPurchases, "QQ"}, file(kStock, "3")});
        EXPECT_EQ(error_of(failed), "Invalid padding");
        EXPECT_EQ(listing(b.folder), (std::set<std::string>{temp(kSales)}));
        // A later save of that name takes it over; it is never cleaned up otherwise.
        ASSERT_TRUE(b.save({file(kStock, "s")}));
        EXPECT_EQ(listing(b.folder), (std::set<std::string>{temp(kSales), kStock}));
        // Saving that name again writes over the same temporary and renames it, so the leftover
        // disappears. The stock export from the previous save is removed as older.
        ASSERT_TRUE(b.save({file(kSales, "x")}));
        EXPECT_EQ(listing(b.folder), (std::set<std::string>{kSales}));
    }
    {
        SCOPED_TRACE("the second write fails: every temporary of the call goes");
        Backups b;
        // A directory at the second file's temporary name makes its write fail. Renames never
        // started, so the existing final file keeps its old content.
        fs::create_directories(b.folder / temp(kPurchases));
        put(b.folder / kSales, "old");
        auto failed = b.save({file(kSales, "1"), file(kPurchases, "2"), file(kStock, "3")});
        EXPECT_EQ(error_of(failed), "Is a directory (os error 21)");
        EXPECT_EQ(listing(b.folder), (std::set<std::string>{kSales, temp(kPurchases)}));
        EXPECT_EQ(slurp(b.folder / kSales), "old");
    }
    {
        SCOPED_TRACE("the second rename fails: the first is final, the rest stay temporary");
        Backups b;
        // A non-empty directory at the second final name makes its rename fail. The removal phase
        // never runs, which is why the older export is still listed.
        fs::create_directories(b.folder / kPurchases / "inside");
        put(b.folder / "Norvel-Satis-Listesi-1.xlsx", "older");
        auto failed = b.save({file(kSales, "1"), file(kPurchases, "2"), file(kStock, "3")});
        EXPECT_EQ(error_of(failed), "Is a directory (os error 21)");
        EXPECT_EQ(listing(b.folder), (std::set<std::string>{kSales, kPurchases, temp(kPurchases),
                                                            temp(kStock),
                                                            "Norvel-Satis-Listesi-1.xlsx"}));
        EXPECT_EQ(slurp(b.folder / kSales), "1");
    }
    {
        SCOPED_TRACE("the same name twice: the second content is final, the call fails");
        Backups b;
        // Both entries write the same temporary, so the second content wins. The first rename
        // moves the file, and the second rename then finds no temporary.
        auto failed = b.save({file(kSales, "first"), file(kSales, "second")});
        EXPECT_EQ(error_of(failed), "No such file or directory (os error 2)");
        EXPECT_EQ(listing(b.folder), (std::set<std::string>{kSales}));
        EXPECT_EQ(slurp(b.folder / kSales), "second");
    }
}

// remove_older_exports reports a failure to list the folder: "Not a directory" for a file and "No
// such file or directory" for a missing path.
TEST(BackupSave, AFolderThatCannotBeListedIsReported) {
    ScratchDir dir;
    put(dir.path / "not-a-folder", "");
    auto status = remove_older_exports(dir.path / "not-a-folder", {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Not a directory (os error 20)");
    auto missing = remove_older_exports(dir.path / "gone", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

// A disk that fills during the second write: runs in a child with a mount
// namespace of its own, so the small file system is seen by nothing else.
TEST(BackupSave, ADiskThatFillsPartWayLeavesNoTemporary) {
    ScratchDir home;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        // Writes the report to the pipe, then leaves through _exit, so the forked copy never runs
        // the test framework's teardown or exit handlers.
        auto say = [&](const std::string& text) {
            (void)!::write(out[1], text.data(), text.size());
            ::_exit(0);
        };
        // If a mount namespace cannot be made here, the child reports "skip:" and the parent skips
        // the test instead of failing it.
        if (::unshare(CLONE_NEWNS) != 0) say(std::string("skip: unshare: ") + strerror(errno));
        // Marking every mount private first keeps the tmpfs from propagating outward. At 256 KiB,
        // the first file of 100 KiB fits but the second of 400 KiB cannot.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", home.path.c_str(), "tmpfs", 0, "size=256k") != 0)
            say(std::string("skip: mount: ") + strerror(errno));
        FakeApp app;
        app.documents = home.path;
        auto saved = backup_save(app, {file(kSales, std::string(100 * 1024, 'a')),
                                       file(kPurchases, std::string(400 * 1024, 'b'))});
        // Reports the error text, a "|", then the folder's names joined by commas. The expected
        // empty tail means no temporary survived.
        std::string report = error_of(saved) + "|";
        for (const auto& name : listing(home.path / "Norvel Yedek")) report += name + ",";
        say(report);
    }
    ::close(out[1]);
    std::string report;
    char buffer[512];
    // Reads until end of file. That only comes once the child exits, because the parent closed its
    // own write end beforehand.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    // Reaps the child so no zombie remains after the test.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.starts_with("skip: ")) GTEST_SKIP() << "no mount namespace here: " << report;
    EXPECT_EQ(report, "No space left on device (os error 28)|");
}
