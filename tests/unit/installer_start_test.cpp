#include "platform/linux/installer_start.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_files.h"

namespace fs = std::filesystem;
using platform::linux_impl::start_program;
using platform::linux_impl::write_private_executable;

namespace {

class InstallerStartTest : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_test_dir("norvel-installer"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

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
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(slurp(*first), "#!/bin/sh\n");
}

TEST_F(InstallerStartTest, AFolderThatCannotHoldItGivesTheSystemsText) {
    auto written = write_private_executable(dir / "missing", {1, 2});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No such file or directory (os error 2)");
}

TEST_F(InstallerStartTest, CleanUpRunsFirstThenTheProgramGetsItsArguments) {
    const fs::path out = dir / "args";
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + out.string() + "\n";
    auto program = write_private_executable(dir, {script.begin(), script.end()});
    ASSERT_TRUE(program);
    bool cleaned = false;
    ASSERT_TRUE(start_program(*program, {"--passive", "--gizli", "a b"}, [&] { cleaned = true; }));
    EXPECT_TRUE(cleaned);
    for (int i = 0; i < 500 && slurp(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(out), "--passive\n--gizli\na b\n");
}

TEST_F(InstallerStartTest, AProgramThatCannotRunIsAnErrorAfterTheCleanUp) {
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

}  // namespace
