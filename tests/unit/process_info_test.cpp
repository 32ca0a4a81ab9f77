/*
 * Checks the Linux process readers. parse_cmdline turns a raw NUL-separated command line into
 * arguments, and the live readers are compared with what the standard library reports for this
 * test process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/process_info.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::linux_impl::parse_cmdline;

namespace {

TEST(ProcessInfo, CmdlineSplitsAtNulAndLeavesOutInvalidUtf8) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"/usr/bin/Norvel\0"s, {"/usr/bin/Norvel"}},
        {"/usr/bin/Norvel\0--gizli\0"s, {"/usr/bin/Norvel", "--gizli"}},
        {"a\0\0b\0"s, {"a", "", "b"}},              // an empty argument stays
        {"a\0bad\xFF\0c\0"s, {"a", "c"}},           // not UTF-8: left out
        {"a\0\xC3\0--gizli\0"s, {"a", "--gizli"}},  // cut sequence: left out
        {"a\0ba\xC5\x9F\0"s, {"a", "ba\xC5\x9F"}},  // Turkish kept
        {"a\0no-terminator"s, {"a", "no-terminator"}},
    };
    // A trailing NUL ends the last argument without adding an empty one, and a missing one still
    // keeps it. An argument that is not valid UTF-8 is dropped on its own while its neighbours
    // stay.
    for (const auto& [raw, want] : cases) {
        SCOPED_TRACE(testing::PrintToString(raw));
        EXPECT_EQ(parse_cmdline(raw), want);
    }
}

TEST(ProcessInfo, ReadsThisProcess) {
    const auto args = platform::linux_impl::process_args();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(fs::path(args[0]).filename(),
              fs::path(platform::linux_impl::executable_path()).filename());
    // executable_path must give the fully resolved path, the one fs::canonical reports for the
    // running executable.
    EXPECT_EQ(platform::linux_impl::executable_path(), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(platform::linux_impl::current_dir_lossy(), fs::current_path().string());
}

}  // namespace
