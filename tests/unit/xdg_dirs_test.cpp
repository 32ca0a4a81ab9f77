#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/xdg_dirs.h"

namespace fs = std::filesystem;
namespace li = platform::linux_impl;

namespace {

using Env = std::map<std::string, std::string>;

// The map is captured by value, so the returned lookup outlives the caller's Env. A missing name
// gives nullopt, which is kept distinct from a name set to an empty string; the "empty HOME" case
// relies on that difference.
li::EnvLookup lookup(const Env& env) {
    return [env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

// Every call returns the same optional; nullopt stands for a user with no passwd home.
li::PasswdHomeLookup pw_home(std::optional<std::string> home) {
    return [home] { return home; };
}

// Flattens a Result into one string so EXPECT_EQ prints the error message on a mismatch. The
// "error: " prefix keeps an error from ever equalling an expected path.
std::string show(const platform::Result<fs::path>& r) {
    return r.ok() ? r->string() : "error: " + r.error().message;
}

// Built at run time because it needs the real uid. For uid 1000 the runtime fallback under
// "/home/u/.cache" is expected to be "/home/u/.cache/runtime-1000".
const std::string kRuntimeSuffix = "/runtime-" + std::to_string(::getuid());

struct BaseCase {
    const char* what;
    Env env;
    std::optional<std::string> passwd;
    std::string data, config, cache, runtime;  // "error" for an error
};

TEST(XdgDirs, BaseFoldersFromEnvironmentHomeAndPasswd) {
    const BaseCase cases[] = {
        {"all set",
         {{"HOME", "/home/u"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_CACHE_HOME", "/k"},
          {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         std::nullopt,
         "/d",
         "/c",
         "/k",
         "/run/user/1000"},
        {"only HOME",
         {{"HOME", "/home/u"}},
         "/ignored",
         "/home/u/.local/share",
         "/home/u/.config",
         "/home/u/.cache",
         "/home/u/.cache" + kRuntimeSuffix},
        {"relative and empty values are ignored",
         {{"HOME", "/home/u"},
          {"XDG_DATA_HOME", "rel/data"},
          {"XDG_CONFIG_HOME", ""},
          {"XDG_CACHE_HOME", "~/.cache"},
          {"XDG_RUNTIME_DIR", "run"}},
         std::nullopt,
         "/home/u/.local/share",
         "/home/u/.config",
         "/home/u/.cache",
         "/home/u/.cache" + kRuntimeSuffix},
        {"runtime fallback follows the cache home",
         {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/k"}},
         std::nullopt,
         "/home/u/.local/share",
         "/home/u/.config",
         "/k",
         "/k" + kRuntimeSuffix},
        {"no HOME: the passwd home",
         {},
         "/home/pw",
         "/home/pw/.local/share",
         "/home/pw/.config",
         "/home/pw/.cache",
         "/home/pw/.cache" + kRuntimeSuffix},
        {"empty HOME: the passwd home",
         {{"HOME", ""}},
         "/home/pw",
         "/home/pw/.local/share",
         "/home/pw/.config",
         "/home/pw/.cache",
         "/home/pw/.cache" + kRuntimeSuffix},
        {"no home at all", {}, std::nullopt, "error", "error", "error", "error"},
        {"no home, but absolute XDG values need none",
         {{"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/r"}},
         std::nullopt,
         "/d",
         "error",
         "error",
         "/r"},
    };
    for (const auto& c : cases) {
        // Tags every failure inside this iteration with the case label.
        SCOPED_TRACE(c.what);
        const auto env = lookup(c.env);
        const auto pw = pw_home(c.passwd);
        // Pairs each resolver's result with its expected string so one loop checks all four
        // folders.
        const std::pair<platform::Result<fs::path>, std::string> got[] = {
            {li::xdg_data_home(env, pw), c.data},
            {li::xdg_config_home(env, pw), c.config},
            {li::xdg_cache_home(env, pw), c.cache},
            {li::xdg_runtime_dir(env, pw), c.runtime},
        };
        for (const auto& [result, want] : got) {
            if (want == "error") {
                // ASSERT rather than EXPECT: on failure it returns from the test before error() is
                // read on a successful Result.
                ASSERT_FALSE(result.ok()) << show(result);
                EXPECT_NE(result.error().message.find("home folder"), std::string::npos);
            } else {
                EXPECT_EQ(show(result), want);
            }
        }
    }
}

class XdgDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so tmpl then holds the created folder's path.
        char tmpl[] = "/tmp/norvel-xdg-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        config = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Uses the error_code overload so a failed cleanup cannot throw out of TearDown.
        fs::remove_all(config, ec);
    }
    platform::Result<fs::path> documents() {
        // HOME is fixed at /home/u, so "$HOME/…" entries expand predictably and no passwd home is
        // offered.
        return li::xdg_documents_dir(lookup({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", config}}),
                                     pw_home(std::nullopt));
    }
    fs::path config;
};

TEST_F(XdgDocumentsTest, ReadsUserDirsOrFallsBackToHomeDocuments) {
    // When the key appears twice, the later usable line wins. An unusable later line leaves the
    // earlier value in place, as the "good" case shows.
    const std::pair<std::string, std::string> cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n", "/home/u/Belgeler"},
        {"XDG_DOCUMENTS_DIR=\"/data/docs\"", "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/u"},
        {"  XDG_DOCUMENTS_DIR = \"$HOME/Spaced Out\"  # note\n", "/home/u/Spaced Out"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/u/My \"Docs\""},
        {"# written by hand\nXDG_DESKTOP_DIR=\"$HOME/Masa\"\nXDG_DOCUMENTS_DIR=\"$HOME/Bel\"\n",
         "/home/u/Bel"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n",
         "/home/u/second"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/good\"\nXDG_DOCUMENTS_DIR=\"relative\"\n", "/home/u/good"},
        // Everything below is not a usable line: the fall-back.
        {"XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEwork\"\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\" trailing\n", "/home/u/Documents"},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"\n", "/home/u/Documents"},
        {"XDG_DOCUMENTS_DIRS=\"/longer/key\"\n", "/home/u/Documents"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n", "/home/u/Documents"},
        {"", "/home/u/Documents"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        // The temporary stream truncates, writes and closes at the end of this statement, so the
        // file is complete before documents() reads it.
        std::ofstream(config / "user-dirs.dirs", std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(show(documents()), want);
    }
}

TEST_F(XdgDocumentsTest, DownloadFolderReadsItsOwnKeyOrIsTheHomeFolder) {
    // Download ignores XDG_DOCUMENTS_DIR. Its fallback is the home folder itself, not a subfolder.
    const std::pair<std::string, std::string> cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n", "/home/u/\xC4\xB0ndirilenler"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Bel\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Bel\"\n", "/home/u"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", "/home/u"},
        {"", "/home/u"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        std::ofstream(config / "user-dirs.dirs", std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(
            show(li::xdg_download_dir(lookup({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", config}}),
                                      pw_home(std::nullopt))),
            want);
    }
}

TEST_F(XdgDocumentsTest, NoUserDirsFileMeansHomeDocuments) {
    // No user-dirs.dirs is written here, so the fixture's empty config folder forces the fallback.
    EXPECT_EQ(show(documents()), "/home/u/Documents");
    // With no HOME, no XDG_CONFIG_HOME and no passwd home, there is nothing to fall back on, so
    // the call fails.
    EXPECT_FALSE(li::xdg_documents_dir(lookup({}), pw_home(std::nullopt)).ok());
}

}  // namespace
