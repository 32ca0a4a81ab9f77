// The login-start entry as sessions read it: desktop-file-validate accepts
// it, GLib loads it, and launching it runs exactly the program's path with
// its arguments, whatever characters the path holds.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../unit/test_files.h"
#include "platform/linux/autostart_xdg.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_impl::XdgAutostart;

// The arguments a launched program wrote, one per NUL; empty until it has.
std::vector<std::string> wait_for_args(const fs::path& out) {
    // Polls for up to 10 s for the script to create the file. It then waits 50 ms more, since the
    // file can exist before printf has written all of it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> args;
    std::string all = slurp(out);
    // Splits at each NUL, and text after the last NUL is dropped, so a torn write gives fewer
    // arguments. Example: "a\0b" gives {"a"}.
    for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
         start = end + 1)
        args.push_back(all.substr(start, end - start));
    return args;
}

TEST(AutostartEntry, SessionsAcceptTheEntryAndStartExactlyTheProgram) {
    const fs::path root = fresh_test_dir("norvel-entry");
    ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null"), 0)
        << "desktop-file-validate is missing: run tools/setup.sh";
    // Folder names full of characters that desktop entries, shells or field codes treat specially.
    // Each one is tried with both program names below.
    const std::string folders[] = {
        "plain",
        "My App",
        "100% dolu",
        "%f %u %%",
        "it's \"quoted\"",
        "back\\slash\\",
        "$HOME and $(id) `id`",
        "\xC5\x9F\xC4\xB1k \xC4\xB0\xC5\x9F",  // şık İş
        "tab\there; a|b&c>d<e*?#~",
    };
    for (const std::string& folder : folders) {
        for (const char* name : {"Norvel", "Nor%vel"}) {
            SCOPED_TRACE(folder + "/" + name);
            const fs::path dir = root / "bin" / folder;
            fs::create_directories(dir);
            const fs::path program = dir / name;
            const fs::path out = root / "args";
            fs::remove(out);
            // The script writes $0 and each argument, each ending in NUL, to the file that
            // NORVEL_ENTRY_OUT names, so the test sees exactly what the launcher passed.
            std::ofstream(program)
                << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$NORVEL_ENTRY_OUT\"\n";
            fs::permissions(program, fs::perms::owner_all);
            // Set in this process so the program that GLib launches inherits it.
            g_setenv("NORVEL_ENTRY_OUT", out.c_str(), TRUE);

            XdgAutostart autostart(root / "config", "Norvel", program.string(), {"--gizli"});
            ASSERT_TRUE(autostart.enable().ok());
            const std::string entry = autostart.entry_path().string();
            const std::string validate = "desktop-file-validate '" + entry + "'";
            EXPECT_EQ(std::system(validate.c_str()), 0) << slurp(entry);

            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
            ASSERT_NE(info, nullptr) << "GLib refuses the entry:\n" << slurp(entry);
            GError* error = nullptr;
            const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
            g_object_unref(info);
            ASSERT_TRUE(launched) << (error ? error->message : "");
            // Exactly the path and one argument are expected, so no quoting, escape or field code
            // may leak into what is run.
            EXPECT_EQ(wait_for_args(out), (std::vector<std::string>{program.string(), "--gizli"}))
                << slurp(entry);
        }
    }
    // Not reached when an ASSERT ends the test early, which leaves the folder behind.
    fs::remove_all(root);
}

}  // namespace
