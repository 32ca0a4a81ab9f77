/*
 * Checks XDG autostart support: quoting a program and its arguments into a desktop entry's Exec
 * value, reading whether an existing entry is on, and the XdgAutostart object that writes, checks
 * and removes the entry file under a config home. read_exec is an independent reader of Exec
 * values, so quoting is tested by round trip and not only by expected text. The file-system tests
 * run in a fresh temporary folder per test. They cover repeated calls, entries turned off by other
 * tools, special files in the entry's place, OS errors and leftover temporary files from earlier
 * writes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/autostart_xdg.h"
#include "test_files.h"

namespace fs = std::filesystem;
using platform::linux_impl::desktop_entry_text;
using platform::linux_impl::desktop_exec_quote;
using platform::linux_impl::XdgAutostart;

namespace {

// How a session reads an Exec value back into arguments: the key-file
// escapes first, then the Exec quoting, then "%%". Nothing for anything a
// reader would refuse or expand (a field code, a bare reserved character, an
// unknown escape).
std::optional<std::vector<std::string>> read_exec(const std::string& value) {
    std::string line;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            line.push_back(value[i]);
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case 's': line.push_back(' '); break;
            case 'n': line.push_back('\n'); break;
            case 't': line.push_back('\t'); break;
            case 'r': line.push_back('\r'); break;
            case '\\': line.push_back('\\'); break;
            default: return std::nullopt;
        }
    }
    // Second layer, the Exec quoting: outside quotes, any of these characters is refused. Inside
    // double quotes, a backslash may only escape a double quote, backquote, dollar sign or
    // backslash.
    const std::string reserved = "\t\n\"'\\><~|&;$*?#`()";
    std::vector<std::string> raw;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;
                if (line[i] == '"') break;
                if (line[i] == '\\') {
                    if (++i == line.size()) return std::nullopt;
                    if (std::string("\"`$\\").find(line[i]) == std::string::npos)
                        return std::nullopt;
                }
                arg.push_back(line[i]);
            }
            ++i;
            // A closing quote must end the argument, so text glued directly after it is refused.
            if (i < line.size() && line[i] != ' ') return std::nullopt;
        } else {
            for (; i < line.size() && line[i] != ' '; ++i) {
                if (reserved.find(line[i]) != std::string::npos) return std::nullopt;
                arg.push_back(line[i]);
            }
        }
        raw.push_back(arg);
    }
    // Third layer: %% becomes %. Any other % left in an argument, including one at its end, counts
    // as a field code the session would expand.
    std::vector<std::string> args;
    for (const auto& a : raw) {
        std::string out;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k] == '%') {
                if (k + 1 == a.size() || a[k + 1] != '%') return std::nullopt;  // a field code
                ++k;
            }
            out.push_back(a[k]);
        }
        args.push_back(out);
    }
    return args;
}

// Returns what follows Exec= on the first line starting with it, or an empty string when no line
// does. rfind from position 0 only tests for the prefix.
std::string exec_line_of(const std::string& entry) {
    std::istringstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return {};
}

TEST(DesktopExecQuote, QuotesOnlyWhenNeededAndEscapesBothLayers) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/Norvel", "/usr/bin/Norvel"},
        {"--gizli", "--gizli"},
        {"", R"("")"},
        {"/opt/My App/Norvel", R"("/opt/My App/Norvel")"},
        {R"(/a"b)", R"("/a\\"b")"},
        {"$HOME", R"("\\$HOME")"},
        {R"(a\b)", R"("a\\\\b")"},
        {"`id`", R"("\\`id\\`")"},
        {"100%", "100%%"},
        {"%f", "%%f"},
        {"a b%", R"("a b%%")"},
        {"it's", R"("it's")"},
        {"x\ny", R"("x\ny")"},
    };
    for (const auto& [arg, want] : cases) {
        SCOPED_TRACE(arg);
        EXPECT_EQ(desktop_exec_quote(arg), want);
    }
}

TEST(DesktopExecQuote, NoArgumentCanChangeTheCommand) {
    // Each of these must come back through read_exec as exactly one unchanged argument, so no
    // argument can split, merge, expand or add a field code. The non-ASCII entry checks that UTF-8
    // bytes pass through untouched.
    const std::vector<std::string> nasty = {"/opt/My App/Norvel",
                                            "a\"b",
                                            "$HOME",
                                            "$(rm -rf ~)",
                                            "`id`",
                                            "a\\b",
                                            "trailing\\",
                                            "\\\"",
                                            "100%",
                                            "%f",
                                            "%%u",
                                            "%",
                                            "",
                                            " ",
                                            "it's",
                                            "tab\tnew\nline\rcr",
                                            "semi;colon&and|pipe>out<in",
                                            "~user",
                                            "(x)",
                                            "*?#",
                                            "ba\xC5\x9F \xC4\xB1",
                                            "=x",
                                            "--gizli"};
    for (const auto& arg : nasty) {
        SCOPED_TRACE(arg);
        const auto back = read_exec(desktop_exec_quote(arg));
        ASSERT_TRUE(back.has_value()) << desktop_exec_quote(arg);
        EXPECT_EQ(*back, std::vector<std::string>{arg});
    }
    // The whole entry is then read the same way, with a program path holding quotes and a dollar
    // sign ahead of all the arguments.
    const std::string entry = desktop_entry_text("Norvel", "/opt/My \"App\"/Nor$vel", nasty);
    std::vector<std::string> want = {"/opt/My \"App\"/Nor$vel"};
    want.insert(want.end(), nasty.begin(), nasty.end());
    EXPECT_EQ(read_exec(exec_line_of(entry)), want);
}

// Sessions that use GLib look the program up before they undo "%%": a path
// with a '%' goes to the shell as its $0, and the shell runs exactly it.
TEST(DesktopEntryText, AProgramWithAPercentSignStartsThroughTheShell) {
    // The script runs its $0 with the remaining arguments. The path therefore travels as plain
    // data after -c, and the script itself holds no %.
    const std::string shell_run = "exec \"$0\" \"$@\"";
    for (const std::string path : {"/opt/100%/Norvel", "/opt/%f My \"App\"/Nor$vel%"}) {
        SCOPED_TRACE(path);
        const std::string exec = exec_line_of(desktop_entry_text("Norvel", path, {"--gizli"}));
        EXPECT_EQ(read_exec(exec),
                  (std::vector<std::string>{"/bin/sh", "-c", shell_run, path, "--gizli"}));
    }
    // Without a % the program is written directly, quoted only where needed.
    EXPECT_EQ(exec_line_of(desktop_entry_text("Norvel", "/opt/Norvel", {"--gizli"})),
              "/opt/Norvel --gizli");
}

TEST(DesktopEntryIsOn, HiddenOrDisabledByASessionToolIsOff) {
    const std::string head = "[Desktop Entry]\nType=Application\nExec=/usr/bin/Norvel --gizli\n";
    // Empty text counts as on. Only true and 1 or false and 0 count as booleans; surrounding
    // spaces and a CR are trimmed, and a localised or commented-out key is ignored. A later value
    // replaces an earlier one, even across a repeated [Desktop Entry] group, and keys in any other
    // group are ignored. Either Hidden=true or X-GNOME-Autostart-enabled=false alone turns the
    // entry off.
    const std::pair<std::string, bool> cases[] = {
        {head, true},
        {"", true},
        {head + "Hidden=true\n", false},
        {head + "Hidden=1\n", false},
        {head + "Hidden = true \r\n", false},
        {head + "  Hidden=true", false},
        {head + "Hidden=false\n", true},
        {head + "Hidden=True\n", true},  // not a key-file boolean: no answer
        {head + "Hidden=yes\n", true},
        {head + "Hidden[tr]=true\n", true},
        {head + "#Hidden=true\n", true},
        {head + "X-GNOME-Autostart-enabled=false\n", false},
        {head + "X-GNOME-Autostart-enabled=0\n", false},
        {head + "X-GNOME-Autostart-enabled=true\n", true},
        {head + "x-gnome-autostart-enabled=false\n", true},  // keys are case-sensitive
        // The last of a key counts, also from a repeated group.
        {head + "Hidden=true\nHidden=false\n", true},
        {head + "Hidden=false\n[Desktop Entry]\nHidden=true\n", false},
        // Only the entry's own group counts.
        {head + "[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
        {"[Other]\nHidden=true\n" + head, true},
        {head + "Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
    };
    for (const auto& [text, on] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(platform::linux_impl::desktop_entry_is_on(text), on);
    }
}

class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so each test gets a new folder. The ASSERT in
        // SetUp skips the test body if no folder could be made.
        char tmpl[] = "/tmp/norvel-autostart-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

TEST_F(XdgAutostartTest, EnableIsEnabledDisableRoundTrip) {
    // The program path holds a space, which the expected entry below shows quoted in Exec.
    XdgAutostart a(root / "config", "Norvel", "/opt/Nor vel/Norvel", {"--gizli"});
    EXPECT_EQ(a.entry_path(), root / "config" / "autostart" / "Norvel.desktop");

    // A missing entry is not an error: is_enabled succeeds and answers false.
    auto on = a.is_enabled();
    ASSERT_TRUE(on.ok());
    EXPECT_FALSE(*on);

    ASSERT_TRUE(a.enable().ok());  // makes the missing folders
    on = a.is_enabled();
    ASSERT_TRUE(on.ok());
    EXPECT_TRUE(*on);
    EXPECT_EQ(slurp(a.entry_path()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Norvel\n"
              "Comment=Norvel startup script\n"
              "Exec=\"/opt/Nor vel/Norvel\" --gizli\n"
              "StartupNotify=false\n"
              "Terminal=false\n");

    ASSERT_TRUE(a.enable().ok());  // again: still one entry
    ASSERT_TRUE(a.disable().ok());
    on = a.is_enabled();
    ASSERT_TRUE(on.ok());
    EXPECT_FALSE(*on);
    EXPECT_TRUE(a.disable().ok());  // missing is fine
    // disable removes only the entry file. The autostart folder that enable made stays behind, now
    // empty.
    EXPECT_TRUE(fs::is_empty(root / "config" / "autostart"));
}

TEST_F(XdgAutostartTest, AnEntryTurnedOffOrNoFileIsOffAndEnableTurnsItOn) {
    XdgAutostart a(root, "Norvel", "/usr/bin/Norvel", {"--gizli"});
    fs::create_directories(root / "autostart");
    const auto is_on = [&a] {
        auto on = a.is_enabled();
        EXPECT_TRUE(on.ok());
        return on.ok() && *on;
    };
    // Each off key is appended after a freshly written entry, and enable must replace the file so
    // that the key is gone.
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(off);
        std::ofstream(a.entry_path())
            << desktop_entry_text("Norvel", "/usr/bin/Norvel", {"--gizli"}) << off << "\n";
        EXPECT_FALSE(is_on());
        ASSERT_TRUE(a.enable().ok());
        EXPECT_TRUE(is_on());
    }
    // A FIFO or a folder in the entry's place: no session starts it, and
    // reading it does not wait for a writer.
    fs::remove(a.entry_path());
    ASSERT_EQ(::mkfifo(a.entry_path().c_str(), 0600), 0);
    EXPECT_FALSE(is_on());
    // is_enabled must leave the FIFO in place, answering off without removing it.
    EXPECT_TRUE(fs::is_fifo(a.entry_path()));
    fs::remove(a.entry_path());
    fs::create_directory(a.entry_path());
    EXPECT_FALSE(is_on());
}

TEST_F(XdgAutostartTest, EnableRewritesTheWholeEntryAndLeavesNoTemporaryFile) {
    XdgAutostart a(root, "Norvel", "/usr/bin/Norvel", {"--gizli"});
    fs::create_directories(root / "autostart");
    // The old entry is much longer than the new one, padded with 4096 extra bytes, so a write that
    // did not truncate would leave a visible tail.
    std::ofstream(a.entry_path()) << "[Desktop Entry]\nExec=/old/program --with --a --much "
                                     "--longer --line --than --the --new --one\nHidden=true\n"
                                  << std::string(4096, '#') << "\n";
    ASSERT_TRUE(a.enable().ok());
    EXPECT_EQ(slurp(a.entry_path()), desktop_entry_text("Norvel", "/usr/bin/Norvel", {"--gizli"}));
    std::vector<fs::path> files;
    // Only the entry itself may remain in the folder afterwards.
    for (const auto& e : fs::directory_iterator(root / "autostart")) files.push_back(e.path());
    EXPECT_EQ(files, std::vector<fs::path>{a.entry_path()});
}

TEST_F(XdgAutostartTest, FailuresCarryTheOsErrorText) {
    // A config home that is a file: no folder can be made in it.
    std::ofstream(root / "file") << "x";
    // Creating the autostart folder under a regular file fails with ENOTDIR. The message must be
    // exactly the one os_error builds for that code.
    XdgAutostart a(root / "file", "Norvel", "/usr/bin/Norvel", {"--gizli"});
    const auto st = a.enable();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, platform::os_error(ENOTDIR).message);
    auto on = a.is_enabled();
    ASSERT_TRUE(on.ok());
    EXPECT_FALSE(*on);
    EXPECT_TRUE(a.disable().ok());  // nothing can be there, so nothing to remove

    // An entry path taken by a folder cannot be replaced by the entry.
    XdgAutostart b(root / "cfg", "Norvel", "/usr/bin/Norvel", {});
    fs::create_directories(b.entry_path() / "inside");
    const auto st2 = b.enable();
    ASSERT_FALSE(st2.ok());
    EXPECT_NE(st2.error().message.find("(os error "), std::string::npos);
    // With a non-empty folder at the entry path, disable reports a failure too.
    EXPECT_FALSE(b.disable().ok());
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "cfg" / "autostart"))
        ++count;
    EXPECT_EQ(count, 1u);  // the temporary file was removed again
}

}  // namespace

namespace {

TEST(EntryTemporaryNames, OnlyTheFormEnableWritesMatches) {
    // The accepted form is a dot, the entry's file name, a dot, a non-empty run of decimal digits,
    // a dot and exactly eight lowercase hex digits. Anything longer, shorter, upper-case, or with
    // another prefix or suffix does not match.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".Norvel.desktop.4242.0a1b2c3d", true},
        {".Norvel.desktop.1.ffffffff", true},
        {".Norvel.desktop.4242.0A1B2C3D", false},  // upper-case hex is not ours
        {".Norvel.desktop.4242.0a1b2c3", false},
        {".Norvel.desktop.4242.0a1b2c3d4", false},
        {".Norvel.desktop..0a1b2c3d", false},
        {".Norvel.desktop.42x.0a1b2c3d", false},
        {".Norvel.desktop.4242", false},
        {"Norvel.desktop.4242.0a1b2c3d", false},
        {".Other.desktop.4242.0a1b2c3d", false},
        {".Norvel.desktop.4242.0a1b2c3d.bak", false},
        {"Norvel.desktop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::linux_impl::is_entry_temporary(c.name, "Norvel.desktop"), c.ours);
    }
}

TEST_F(XdgAutostartTest, StaleTemporariesOfTheEntryGoAndNothingElse) {
    XdgAutostart a(root, "Norvel", "/usr/bin/Norvel", {"--gizli"});
    const fs::path folder = root / "autostart";
    fs::create_directories(folder);
    // Every planted file is backdated ten minutes, so all of them look equally old. Only the name
    // separates the stale temporary from the files that must stay.
    const auto plant = [&](const std::string& name) {
        std::ofstream(folder / name) << "[Desktop Entry]\n";
        fs::last_write_time(folder / name,
                            fs::file_time_type::clock::now() - std::chrono::minutes(10));
        return folder / name;
    };
    const fs::path stale = plant(".Norvel.desktop.4242.0a1b2c3d");
    const std::vector<fs::path> kept = {plant("Norvel.desktop"), plant("other.desktop"),
                                        plant(".other.desktop.4242.0a1b2c3d"),
                                        plant(".Norvel.desktop.4242.0A1B2C3D")};
    a.remove_stale_temporaries();
    EXPECT_FALSE(fs::exists(stale));
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace
