/*
 * Tests where the Linux app puts its single-instance lock and socket. session_key picks a session
 * name from the environment and file_name_piece escapes it for use in a file name;
 * instance_place_in joins folder, identifier and session into the two paths. choose_instance_place
 * prefers the runtime folder and otherwise falls back to a private folder under a shared one,
 * named by fallback_instance_folder. The fixture builds a temporary root holding a shared folder
 * with mode 01777. The fall-back tests then check that InstanceGuard and hand_over work through
 * whichever place was chosen.
 */
#include "platform/linux/instance_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/session_key.h"
#include "platform/linux/single_instance.h"

namespace fs = std::filesystem;
using platform::linux_impl::choose_instance_place;
using platform::linux_impl::fallback_instance_folder;
using platform::linux_impl::file_name_piece;
using platform::linux_impl::hand_over;
using platform::linux_impl::HandOver;
using platform::linux_impl::instance_place_in;
using platform::linux_impl::InstanceGuard;
using platform::linux_impl::session_key;

namespace {

const std::string kId = "app.kavrano.desktop";

// The key is WAYLAND_DISPLAY unless it is empty, then DISPLAY, then XDG_SESSION_ID, and empty when
// none is set; ':' becomes %3A, '/' %2F and a space %20, while letters, digits, '.' and '-' stay.
TEST(SessionKey, WaylandThenDisplayThenLoginSessionEncodedForAFileName) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        Env env;
        std::string key;
    } cases[] = {
        {"nothing set", {}, ""},
        {"X display", {{"DISPLAY", ":0"}}, "%3A0"},
        {"display with host and screen", {{"DISPLAY", "host:10.0"}}, "host%3A10.0"},
        {"Wayland wins over X", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, "wayland-1"},
        {"empty Wayland falls through", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, "%3A1"},
        {"login session last", {{"XDG_SESSION_ID", "c2"}}, "c2"},
        {"display before login session", {{"XDG_SESSION_ID", "c2"}, {"DISPLAY", ":3"}}, "%3A3"},
        {"a path cannot climb out", {{"WAYLAND_DISPLAY", "../../x/y"}}, "..%2F..%2Fx%2Fy"},
        {"absolute Wayland socket", {{"WAYLAND_DISPLAY", "/run/w 0"}}, "%2Frun%2Fw%200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lookup lambda stands in for the environment, so each case sees only its own map.
        const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(session_key(lookup), c.key);
    }
}

TEST(SessionKey, PiecesOfDifferentTextsDiffer) {
    // '%' itself is escaped, so an escape in the text cannot pass for one made here.
    EXPECT_NE(file_name_piece(":0"), file_name_piece("%3A0"));
    EXPECT_EQ(file_name_piece("%3A0"), "%253A0");
    // Any byte becomes '%' and two upper-case hex digits, NUL and 0xFF included; the explicit
    // length of 4 keeps the NUL inside the string.
    EXPECT_EQ(file_name_piece(std::string("a\0b\xff", 4)), "a%00b%FF");
}

// A non-empty session key is joined to the identifier with a dot; the lock path ends in -sim and
// the socket path in -siw.
TEST(InstancePlaceNames, SessionGoesBetweenIdentifierAndSuffix) {
    const auto with = instance_place_in("/run/u", kId, "%3A0");
    EXPECT_EQ(with.lock, "/run/u/app.kavrano.desktop.%3A0-sim");
    EXPECT_EQ(with.socket, "/run/u/app.kavrano.desktop.%3A0-siw");
    const auto without = instance_place_in("/run/u", kId, "");
    EXPECT_EQ(without.lock, "/run/u/app.kavrano.desktop-sim");
    EXPECT_EQ(without.socket, "/run/u/app.kavrano.desktop-siw");
}

class InstancePlaceTest : public ::testing::Test {
protected:
    // mkdtemp gives each test a unique root; the shared folder is made world-writable and sticky
    // so the fall-back meets the kind of folder it has to be careful in.
    void SetUp() override {
        char tmpl[] = "/tmp/norvel-ip-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        shared = root / "shared";
        fs::create_directories(shared);
        ::chmod(shared.c_str(), 01777);  // like /tmp
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A 100-character folder name pushes the socket path past the 107 bytes a Unix socket path can
    // hold, which forces the fall-back.
    fs::path long_runtime() const { return root / std::string(100, 'r'); }

    fs::path root, shared;
};

// lstat reports a symlink as itself rather than its target, and the mask keeps all twelve
// permission bits.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The runtime folder does not exist beforehand; choosing it creates it with mode 0700 and leaves
// the shared folder empty.
TEST_F(InstancePlaceTest, RuntimeFolderThatServesIsUsedAndMadePrivate) {
    const fs::path runtime = root / "run" / "user";
    auto place = choose_instance_place(runtime, kId, "%3A0", shared);
    ASSERT_TRUE(place.ok()) << place.error().message;
    EXPECT_EQ(place->socket, runtime / (kId + ".%3A0-siw"));
    EXPECT_EQ(mode_of(runtime), 0700u);
    EXPECT_TRUE(fs::is_empty(shared));
}

// Both sides run the same rule: a too long or unmakeable runtime folder sends
// both to the same private fall-back, where the guard and the hand-over work.
TEST_F(InstancePlaceTest, RuntimeFolderThatCannotServeFallsBackForBothSides) {
    // A regular file in the way makes creating a folder beneath it fail, the second reason to fall
    // back.
    std::ofstream(root / "a-file") << "x";
    const struct {
        const char* what;
        fs::path runtime;
    } cases[] = {
        {"socket path over 107 bytes", long_runtime()},
        {"folder under a regular file", root / "a-file" / "run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = choose_instance_place(c.runtime, kId, "%3A0", shared);
        ASSERT_TRUE(first.ok()) << first.error().message;
        const fs::path folder = fallback_instance_folder(c.runtime, kId, shared);
        EXPECT_EQ(first->socket.parent_path(), folder);
        EXPECT_EQ(mode_of(folder), 0700u);
        // Taking the fall-back never creates the runtime folder.
        EXPECT_FALSE(fs::exists(c.runtime));

        // The first side takes the lock and is primary; the second side computes the same place,
        // is not primary, and hands its working folder and arguments over the socket.
        auto guard = InstanceGuard::acquire(first.value());
        ASSERT_TRUE(guard.ok()) << guard.error().message;
        ASSERT_TRUE(guard->primary());

        auto second = choose_instance_place(c.runtime, kId, "%3A0", shared);
        ASSERT_TRUE(second.ok());
        EXPECT_EQ(second->socket, first->socket);
        EXPECT_FALSE(InstanceGuard::acquire(second.value())->primary());
        platform::Status sent = platform::Error{"not run"};
        // hand_over runs on another thread while this one calls serve_pending every 10 ms, up to
        // 200 times, until one hand-over has arrived.
        std::thread launch([&] { sent = hand_over(second->socket, "/w", {"x"}); });
        std::vector<HandOver> got;
        for (int i = 0; i < 200 && got.empty(); ++i) {
            guard->serve_pending([&](HandOver h) { got.push_back(std::move(h)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        launch.join();
        EXPECT_TRUE(sent.ok());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].cwd, "/w");
    }
    // Another runtime folder gets a fall-back of its own.
    EXPECT_NE(fallback_instance_folder(cases[0].runtime, kId, shared),
              fallback_instance_folder(cases[1].runtime, kId, shared));
}

TEST_F(InstancePlaceTest, FallBackFolderMustBeARealPrivateFolderOfOurs) {
    // The fall-back path is only computed here, not made, so the test can plant other things at it
    // first.
    const fs::path folder = fallback_instance_folder(long_runtime(), kId, shared);

    // Someone's symlink in its place is not followed.
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "elsewhere", folder);
    // With a symlink at that path the choice fails, and nothing appears inside the folder the link
    // points to.
    auto through_link = choose_instance_place(long_runtime(), kId, "", shared);
    EXPECT_FALSE(through_link.ok());
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    fs::remove(folder);

    // A file in its place.
    std::ofstream(folder) << "x";
    EXPECT_FALSE(choose_instance_place(long_runtime(), kId, "", shared).ok());
    fs::remove(folder);

    // Our own folder left open to others is closed again.
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ::chmod(folder.c_str(), 0777);
    auto loose = choose_instance_place(long_runtime(), kId, "", shared);
    ASSERT_TRUE(loose.ok()) << loose.error().message;
    EXPECT_EQ(mode_of(folder), 0700u);

    // A folder of another user is refused.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        auto foreign = choose_instance_place(long_runtime(), kId, "", shared);
        ASSERT_FALSE(foreign.ok());
        EXPECT_NE(foreign.error().message.find("another user"), std::string::npos);
    }
}

TEST_F(InstancePlaceTest, NothingServesWhenTheFallBackIsTooLongAsWell) {
    // Under a 100-character shared folder the fall-back path is too long as well, so no place can
    // be chosen and the error says so.
    const fs::path deep_shared = root / std::string(100, 's');
    fs::create_directories(deep_shared);
    auto place = choose_instance_place(long_runtime(), kId, "", deep_shared);
    ASSERT_FALSE(place.ok());
    EXPECT_NE(place.error().message.find("too long"), std::string::npos);
}

}  // namespace
