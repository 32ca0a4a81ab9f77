/*
 * Tests the Linux helpers that start an update package. write_private_executable stores bytes in a
 * new owner-only executable file in a given folder. start_program runs a clean-up callback and
 * then executes that file with its arguments. remove_finished_installers deletes leftover package
 * files only when their name has the package form, they are old enough and no process has them
 * open or runs them. Each test works in its own folder from fresh_test_dir, which TearDown
 * removes.
 */
#include "platform/linux/installer_start.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_files.h"

namespace fs = std::filesystem;
using platform::linux_impl::remove_finished_installers;
using platform::linux_impl::start_program;
using platform::linux_impl::write_private_executable;

namespace {

class InstallerStartTest : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_test_dir("norvel-installer"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Two writes of the same bytes must land at different paths in the given folder, so a second
// package never replaces the first.
TEST_F(InstallerStartTest, PackageGoesToANewPrivateFileEachTime) {
    const std::vector<uint8_t> bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
    auto first = write_private_executable(dir, bytes);
    auto second = write_private_executable(dir, bytes);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), dir);
    struct stat st {};
    ASSERT_EQ(::lstat(first->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The 07777 mask keeps setuid, setgid and sticky bits too, so the mode must be exactly 0700
    // and nothing more.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(slurp(*first), "#!/bin/sh\n");
}

TEST_F(InstallerStartTest, AFolderThatCannotHoldItGivesTheSystemsText) {
    // A folder that does not exist makes the write fail, and the message is the system's text for
    // the error followed by its number, here 2.
    auto written = write_private_executable(dir / "missing", {1, 2});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No such file or directory (os error 2)");
}

TEST_F(InstallerStartTest, CleanUpRunsFirstThenTheProgramGetsItsArguments) {
    const fs::path out = dir / "args";
    // The script writes each argument on its own line, so "a b" arriving as one line shows the
    // arguments reach the program unsplit.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + out.string() + "\n";
    auto program = write_private_executable(dir, {script.begin(), script.end()});
    ASSERT_TRUE(program);
    bool cleaned = false;
    ASSERT_TRUE(start_program(*program, {"--passive", "--gizli", "a b"}, [&] { cleaned = true; }));
    // The callback has already run by the time start_program returns, whatever the program has
    // written so far.
    EXPECT_TRUE(cleaned);
    // The program runs on its own, so the test polls up to 500 times every 10 ms, about five
    // seconds, until the output file has content.
    for (int i = 0; i < 500 && slurp(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(out), "--passive\n--gizli\na b\n");
}

TEST_F(InstallerStartTest, AProgramThatCannotRunIsAnErrorAfterTheCleanUp) {
    // The bytes begin like an ELF header but are not a program, so exec fails with error 8; the
    // clean-up must still have run before that failure is returned.
    const std::string not_a_program =
        "\x7f"
        "ELF garbage";
    auto program = write_private_executable(dir, {not_a_program.begin(), not_a_program.end()});
    ASSERT_TRUE(program);
    bool cleaned = false;
    auto started = start_program(*program, {"--passive"}, [&] { cleaned = true; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Exec format error (os error 8)");
    EXPECT_TRUE(cleaned);
}

// Left behind by an earlier install, or not: only the packages that no
// running installer can still need go.
TEST_F(InstallerStartTest, StartUpRemovesOnlyThePackagesOfEndedInstallers) {
    // Files dated two minutes back count as old, and the one written just now must survive, so
    // removal waits for an age somewhere between a moment and two minutes.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    auto make = [&](const fs::path& p) {
        std::ofstream(p) << "#!/bin/sh\n";
        fs::last_write_time(p, old);
        return p;
    };
    // Judged from these cases, the removable form is the exact lower-case prefix followed by six
    // letters or digits; five or seven characters, a hyphen, an extension, a leading character or
    // a capital letter each leave the file in place.
    const fs::path ended = make(dir / "norvel-update-aB3xY9");
    const fs::path kept_open = make(dir / "norvel-update-Open00");
    const fs::path recent = dir / "norvel-update-Recent";
    std::ofstream(recent) << "just written";
    const fs::path unlike[] = {
        make(dir / "norvel-update-abc12"),      make(dir / "norvel-update-abc1234"),
        make(dir / "norvel-update-ab-123"),     make(dir / "xnorvel-update-abc123"),
        make(dir / "norvel-update-abc123.run"), make(dir / "Norvel-update-abc123"),
    };
    const fs::path link = dir / "norvel-update-Link00";
    // A symlink with a matching name must be kept, and its target must not be reached through it.
    fs::create_symlink(make(dir / "target"), link);
    const fs::path folder = dir / "norvel-update-Folder";
    fs::create_directory(folder);
    // Another user's file of that name, where this test may make one.
    const fs::path foreign = make(dir / "norvel-update-Other0");
    // chown succeeds only with enough privilege; when it fails, the check for another owner's file
    // is skipped below.
    const bool has_foreign = ::chown(foreign.c_str(), 65534, 65534) == 0;

    // A running installer that is a program of its own, holding no descriptor
    // of it: its process runs it.
    const std::string sleep_bytes = slurp("/bin/sleep");
    // A copy of /bin/sleep stored as a package and spawned directly, so its process only executes
    // it and holds no descriptor to it; the sweep must notice running executables as well as open
    // files.
    auto running = write_private_executable(dir, {sleep_bytes.begin(), sleep_bytes.end()});
    ASSERT_TRUE(running);
    std::string program = running->string(), seconds = "30";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, nullptr), 0);
    // The date is set back after the spawn, so age alone would allow removal and only the running
    // process can keep the file.
    fs::last_write_time(*running, old);
    // A read descriptor held by this test process puts kept_open in use.
    const int fd = ::open(kept_open.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    remove_finished_installers(dir);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(kept_open)) << "open in a process";
    EXPECT_TRUE(fs::exists(*running)) << "run by a process";
    EXPECT_TRUE(fs::exists(recent)) << "written a moment ago";
    for (const fs::path& p : unlike) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(dir / "target"));
    EXPECT_TRUE(fs::is_directory(folder));
    if (has_foreign) {
        EXPECT_TRUE(fs::exists(foreign)) << "another user's";
    }

    // Once the installers have ended, theirs go too.
    ::close(fd);
    ::kill(pid, SIGKILL);
    // Waiting reaps the killed child, so its executable is no longer in use when the second sweep
    // runs.
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    remove_finished_installers(dir);
    EXPECT_FALSE(fs::exists(kept_open));
    EXPECT_FALSE(fs::exists(*running));
}

}  // namespace
