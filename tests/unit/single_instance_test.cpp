/*
 * Tests the single-instance mechanism. First it checks the hand-over byte format:
 * decode_hand_over, encode_hand_over and utf8_lossy, each driven by a table of cases. Then it
 * checks InstanceGuard, which takes a lock and a listening socket in a runtime folder; the first
 * guard is primary and later ones are not. A later launch calls hand_over, which connects, sends
 * its folder and arguments, and waits for an answer byte. That exchange only finishes when the
 * primary calls serve_pending, so most tests run hand_over on a thread while serve_until pumps the
 * guard. Each test gets a fresh temporary root that TearDown removes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/hand_over_server.h"
#include "platform/linux/single_instance.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using platform::utf8_lossy;
using platform::linux_impl::decode_hand_over;
using platform::linux_impl::encode_hand_over;
using platform::linux_impl::hand_over;
using platform::linux_impl::HandOver;
using platform::linux_impl::HandOverTimings;
using platform::linux_impl::InstanceGuard;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Application id that names both files the guard makes in the runtime folder: the socket ends in
// "-siw" and the lock ends in "-sim", as socket_path and lock_path show.
const std::string kId = "app.kavrano.desktop";
// The three-byte UTF-8 form of U+FFFD, which replaces each bad sequence in decoded text.
const std::string kFffd = "\xEF\xBF\xBD";

// ---------------------------------------------------------------------------
// The hand-over bytes

struct DecodeCase {
    // Label shown through SCOPED_TRACE, so a failing row can be identified.
    const char* what;
    // Picks the form: 1543 splits at NUL, 1542 is the legacy split at '|', and any other tag is
    // refused.
    uint32_t tag;
    std::string data;
    // Expected folder, or nullopt when decode must return nothing.
    std::optional<std::string> cwd;  // none: nothing decoded
    // Expected arguments; they are only compared when cwd is set.
    std::vector<std::string> args;
};

// Example trace: tag 1543 with "c\0a\0" splits at each NUL into "c", "a" and "". The first piece
// becomes cwd, so the args are {"a", ""}. Legacy data is cut at its first NUL and then split at
// '|'. For "\0x|y" that leaves nothing, so the result is an empty cwd with no args.
TEST(HandOverCodec, DecodesBothFormsAndRefusesOtherTags) {
    const DecodeCase cases[] = {
        {"cwd and arguments",
         1543,
         "/home/u\0/usr/bin/Norvel\0--gizli"s,
         "/home/u",
         {"/usr/bin/Norvel", "--gizli"}},
        {"no NUL: only the folder", 1543, "/only/cwd", "/only/cwd", {}},
        {"empty data", 1543, "", "", {}},
        {"empty pieces kept", 1543, "\0a\0\0b"s, "", {"a", "", "b"}},
        {"trailing NUL is an empty argument", 1543, "c\0a\0"s, "c", {"a", ""}},
        {"'|' is no separator in the new form", 1543, "c|d\0a|b"s, "c|d", {"a|b"}},
        {"invalid UTF-8 replaced", 1543, "c\xFF\0a\xC3"s, "c" + kFffd, {"a" + kFffd}},
        {"Turkish text kept", 1543, "/ev/\xC5\x9F\0\xC4\xB1"s, "/ev/\xC5\x9F", {"\xC4\xB1"}},
        {"legacy: split at '|'", 1542, "c|a|b", "c", {"a", "b"}},
        {"legacy: text after the NUL ignored", 1542, "c|a\0ignored|x"s, "c", {"a"}},
        {"legacy: leading NUL", 1542, "\0x|y"s, "", {}},
        {"legacy: empty", 1542, "", "", {}},
        {"legacy: invalid UTF-8 replaced", 1542, "\xFE|a"s, kFffd, {"a"}},
        {"other tag", 1544, "c\0a"s, std::nullopt, {}},
        {"tag 0", 0, "c", std::nullopt, {}},
        {"tag one below legacy", 1541, "c", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = decode_hand_over(c.tag, c.data);
        // ASSERT returns from the whole test on a presence mismatch, so the later rows go
        // unchecked, but *c.cwd is never dereferenced while empty.
        ASSERT_EQ(got.has_value(), c.cwd.has_value());
        // A refused tag has no fields to compare.
        if (!got) continue;
        EXPECT_EQ(got->cwd, *c.cwd);
        EXPECT_EQ(got->args, c.args);
    }
}

TEST(HandOverCodec, EncodesCwdThenNulSeparatedArgumentsAndRoundTrips) {
    // NUL goes between pieces only, never at the end. Without arguments the output is just the
    // folder. An empty folder plus one empty argument becomes a single NUL byte.
    EXPECT_EQ(encode_hand_over("/w", {"p", "--gizli"}), "/w\0p\0--gizli"s);
    EXPECT_EQ(encode_hand_over("/w", {}), "/w");
    EXPECT_EQ(encode_hand_over("", {""}), "\0"s);

    // The empty list and {""} must stay distinct after a round trip ("/w" versus "/w\0"). '|' and
    // an empty argument in the middle must also survive.
    const std::vector<std::vector<std::string>> arg_sets = {
        {}, {""}, {"/usr/bin/Norvel"}, {"/usr/bin/Norvel", "--gizli", "a|b", "", "\xC3\xBC"}};
    for (const auto& args : arg_sets) {
        // Tag 1543 is used because encode writes the current form.
        const auto back = decode_hand_over(1543, encode_hand_over("/çalışma", args));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->cwd, "/çalışma");
        EXPECT_EQ(back->args, args);
    }
}

// When a valid prefix is cut short ("\xE2\x82", "\xF0\x9F\x98"), it collapses to one replacement.
// When the second byte is out of range for its lead (overlong, surrogate, above U+10FFFF), each
// byte is replaced by itself.
TEST(HandOverCodec, LossyUtf8ReplacesEachMaximalBadSequenceOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"Norvel ba\xC5\x9Flat\xC4\xB1lamad\xC4\xB1", "Norvel ba\xC5\x9Flat\xC4\xB1lamad\xC4\xB1"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte sequence
        {"\xFF", kFffd},                           // never a lead byte
        {"a\xC3(", "a" + kFffd + "("},             // lead without continuation
        {"\xE2\x82", kFffd},                       // truncated three-byte sequence
        {"\xE2\x82z", kFffd + "z"},
        {"\xC0\xAF", kFffd + kFffd},                          // overlong two-byte form
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},              // overlong three-byte form
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\x80\x80", kFffd + kFffd},                          // lone continuations
        {"\xF0\x9F\x98", kFffd},                              // truncated four-byte sequence
    };
    for (const auto& [in, want] : cases) {
        // PrintToString escapes the bytes, so the trace shows which raw input failed.
        SCOPED_TRACE(testing::PrintToString(in));
        EXPECT_EQ(utf8_lossy(in), want);
    }
}

// ---------------------------------------------------------------------------
// The guard

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in this buffer, which is why the buffer is a writable array
        // rather than a literal.
        char tmpl[] = "/tmp/norvel-si-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The folder is deliberately left uncreated, so the tests can see that the guard creates
        // it with mode 0700.
        runtime = root / "run";  // missing: the guard makes it
    }
    void TearDown() override {
        // The error_code overload keeps cleanup from throwing, even after a test changed folder
        // permissions.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    InstanceGuard acquire_ok() {
        auto g = InstanceGuard::acquire(place());
        // An error is recorded as a test failure with its message, so the failing call is visible
        // in the output.
        if (!g) ADD_FAILURE() << g.error().message;
        return std::move(g).value();
    }

    // The place as the program finds it (the runtime folder made on the way).
    platform::linux_impl::InstancePlace place() const {
        // The arguments are the runtime folder, the id, an empty string and a fallback under root.
        // If a place cannot be chosen, a default-constructed place is returned after the failure
        // is recorded.
        auto p = platform::linux_impl::choose_instance_place(runtime, kId, "", root / "fallback");
        if (!p) ADD_FAILURE() << p.error().message;
        return p.value_or({});
    }
    fs::path socket_path() const { return runtime / (kId + "-siw"); }
    fs::path lock_path() const { return runtime / (kId + "-sim"); }

    // Waits until the listener or an open connection has something.
    static void wait_for_input(const InstanceGuard& g, int ms) {
        // The listener goes first and each open connection follows, so poll wakes both for new
        // connects and for more bytes from peers that have not finished.
        std::vector<pollfd> fds{{g.listen_fd(), POLLIN, 0}};
        for (int fd : g.connection_fds()) fds.push_back({fd, POLLIN, 0});
        (void)::poll(fds.data(), fds.size(), ms);
    }

    // Serves until `want` hand-overs arrived or the time is up.
    static std::vector<HandOver> serve_until(InstanceGuard& g, std::size_t want,
                                             std::chrono::milliseconds limit) {
        // Each round waits at most 50 ms and then serves whatever is ready. When the limit passes,
        // a shorter vector is returned instead of hanging, and the size assertions report it.
        std::vector<HandOver> got;
        const auto end = SteadyClock::now() + limit;
        while (got.size() < want && SteadyClock::now() < end) {
            wait_for_input(g, 50);
            g.serve_pending([&](HandOver h) { got.push_back(std::move(h)); });
        }
        return got;
    }

    // A connected raw client on the guard's socket.
    int raw_connect() const {
        // A raw client skips hand_over, so tests can send broken or partial frames.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket_path().c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
            << std::strerror(errno);
        return fd;
    }

    // The header is the tag and then the count, each written as 4 little-endian bytes. For
    // example, 1543 is 0x0607 and becomes 07 06 00 00. The count is not checked against data, so a
    // frame can claim more or fewer bytes than follow.
    static std::string frame(uint32_t tag, uint32_t count, const std::string& data) {
        std::string out;
        for (uint32_t v : {tag, count})
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out + data;
    }

    // What the client reads back: the answer byte, or nothing on EOF.
    static std::optional<char> read_answer(int fd) {
        // A byte read returns that byte. EINTR retries. EOF or any other error gives nullopt,
        // which the tests read as "closed without an answer".
        char c = 0;
        for (;;) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n == 1) return c;
            if (n < 0 && errno == EINTR) continue;
            return std::nullopt;
        }
    }

    // Per-test temporary folder; everything the guard makes lives under it.
    fs::path root;
    // Runtime folder passed to choose_instance_place; it starts missing.
    fs::path runtime;
};

// lstat reports the path itself, not a link target. The mask keeps the permission bits plus
// setuid, setgid and sticky.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST_F(InstanceGuardTest, FirstIsPrimarySecondIsNotUntilTheFirstEnds) {
    {
        auto first = acquire_ok();
        EXPECT_TRUE(first.primary());
        EXPECT_GE(first.listen_fd(), 0);
        // The folder must be exactly 0700, while the lock and the socket only need no group or
        // other bits.
        EXPECT_EQ(mode_of(runtime), 0700u);
        EXPECT_EQ(mode_of(lock_path()) & 077, 0u);
        EXPECT_EQ(mode_of(socket_path()) & 077, 0u);
        EXPECT_EQ(fs::symlink_status(socket_path()).type(), fs::file_type::socket);

        auto second = acquire_ok();
        EXPECT_FALSE(second.primary());
        // A guard that is not primary has no listener. serve_pending on it must never call the
        // callback.
        EXPECT_EQ(second.listen_fd(), -1);
        second.serve_pending([](HandOver) { ADD_FAILURE() << "not primary"; });

        // Moving keeps the lock with the new owner.
        InstanceGuard moved = std::move(first);
        EXPECT_TRUE(moved.primary());
        // Once moved from, the old guard no longer claims the lock.
        EXPECT_FALSE(first.primary());  // NOLINT: moved-from state is specified
        // This temporary guard is secondary because the moved guard still holds the lock.
        EXPECT_FALSE(acquire_ok().primary());
    }
    // Both guards were destroyed at the closing brace, so the lock is free and a new guard becomes
    // primary.
    EXPECT_TRUE(acquire_ok().primary());
}

TEST_F(InstanceGuardTest, HandOverReachesThePrimaryWithArgumentsAndFolder) {
    auto g = acquire_ok();
    // The empty last argument and the non-ASCII one check that nothing is trimmed or re-encoded on
    // the way.
    const std::vector<std::string> args = {"/usr/bin/Norvel", "--gizli", "ba\xC5\x9F", ""};
    // Preset to an error, so a thread that never assigns shows up as a failure.
    platform::Status sent = platform::Error{"not run"};
    // hand_over blocks until the answer byte arrives, and that byte only comes when this thread
    // runs serve_pending, so the call needs its own thread.
    std::thread second([&] { sent = hand_over(socket_path(), "/home/u/çalışma", args); });
    const auto got = serve_until(g, 1, std::chrono::seconds(10));
    // Joining before reading sent makes the thread's write visible here.
    second.join();
    ASSERT_TRUE(sent.ok()) << sent.error().message;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/home/u/çalışma");
    EXPECT_EQ(got[0].args, args);
}

TEST_F(InstanceGuardTest, EveryPendingLaunchIsServed) {
    auto g = acquire_ok();
    platform::Status a = platform::Error{"not run"}, b = platform::Error{"not run"};
    std::thread ta([&] { a = hand_over(socket_path(), "/a", {"x", "1"}); });
    std::thread tb([&] { b = hand_over(socket_path(), "/b", {"x", "2"}); });
    auto got = serve_until(g, 2, std::chrono::seconds(10));
    ta.join();
    tb.join();
    EXPECT_TRUE(a.ok());
    EXPECT_TRUE(b.ok());
    ASSERT_EQ(got.size(), 2u);
    // The two threads race, so arrival order is not fixed; the swap puts the "/a" launch first.
    if (got[0].cwd != "/a") std::swap(got[0], got[1]);
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"x", "1"}));
    EXPECT_EQ(got[1].cwd, "/b");
}

TEST_F(InstanceGuardTest, HandOverWithoutListenerGivesUpAfterTheAttempts) {
    const auto start = SteadyClock::now();
    // No guard was acquired, so nobody listens. With its default timings, hand_over must keep
    // trying for at least 900 ms before failing.
    const auto st = hand_over(socket_path(), "/", {"x"});
    const auto took = SteadyClock::now() - start;
    EXPECT_FALSE(st.ok());
    EXPECT_GE(took, std::chrono::milliseconds(900));
}

TEST_F(InstanceGuardTest, UnansweredHandOverTimesOut) {
    auto g = acquire_ok();  // never served
    const auto start = SteadyClock::now();
    // The connect succeeds through the listen backlog, but nothing is ever served, so no answer
    // comes. With these timings the call must fail, and no sooner than 290 ms.
    const auto st = hand_over(socket_path(), "/", {"x"}, HandOverTimings{40, 25, 300});
    EXPECT_FALSE(st.ok());
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(290));
}

TEST_F(InstanceGuardTest, SocketPathTooLongForTheAddressIsAnError) {
    // A 120-character folder name alone pushes the socket path past the sun_path size of
    // sockaddr_un.
    const fs::path deep = root / std::string(120, 'd');
    fs::create_directories(deep);
    // instance_place_in takes the folder as given, so this over-long path is really the one used.
    const auto long_place = platform::linux_impl::instance_place_in(deep, kId, "");
    auto g = InstanceGuard::acquire(long_place);
    ASSERT_FALSE(g.ok());
    EXPECT_NE(g.error().message.find("too long"), std::string::npos);
    const auto start = SteadyClock::now();
    const auto st = hand_over(long_place.socket, "/", {});
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find("too long"), std::string::npos);
    // A path that cannot fit will never succeed, so hand_over must fail fast rather than retry as
    // in the no-listener case.
    EXPECT_LT(SteadyClock::now() - start, std::chrono::milliseconds(500));  // no pointless retries
}

TEST_F(InstanceGuardTest, StaleSocketFileIsReplaced) {
    fs::create_directories(runtime);
    {
        // A socket left behind by an instance that died: bound, nobody listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket_path().c_str());
        // bind creates the socket file. Closing without unlinking leaves a file that refuses
        // connections, and the guard must replace it and listen again.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    auto g = acquire_ok();
    ASSERT_TRUE(g.primary());
    platform::Status sent = platform::Error{"not run"};
    std::thread second([&] { sent = hand_over(socket_path(), "/s", {"x"}); });
    const auto got = serve_until(g, 1, std::chrono::seconds(10));
    second.join();
    EXPECT_TRUE(sent.ok());
    EXPECT_EQ(got.size(), 1u);
}

TEST_F(InstanceGuardTest, LockIsFreedWhenTheHoldingProcessEnds) {
    // ready tells the parent that the child holds its guard; go tells the child to exit.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child is a forked copy of the fixture, so place() names the same folder as the
        // parent.
        auto g = InstanceGuard::acquire(place());
        const char r = g.ok() && g->primary() ? 'p' : 'n';
        (void)!::write(ready[1], &r, 1);
        char c;
        (void)!::read(go[0], &c, 1);
        ::_exit(0);  // no destructors: like a crash, the socket file stays
    }
    char r = 0;
    // Blocks until the child has tried to acquire, so the checks below see the child as the lock
    // holder.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    EXPECT_EQ(r, 'p');
    // While the child lives, the parent can only be secondary.
    EXPECT_FALSE(acquire_ok().primary());
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    int status = 0;
    // Once the child is reaped, the lock must be free even though its socket file was left behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    // The new primary must also replace the leftover socket, which the hand-over below proves.
    auto g = acquire_ok();
    ASSERT_TRUE(g.primary());
    platform::Status sent = platform::Error{"not run"};
    std::thread second([&] { sent = hand_over(socket_path(), "/after", {}); });
    const auto got = serve_until(g, 1, std::chrono::seconds(10));
    second.join();
    EXPECT_TRUE(sent.ok());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/after");
}

TEST_F(InstanceGuardTest, PeerOfAnotherUserIsClosedUnanswered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another uid";
    auto g = acquire_ok();
    // Open the folders up so that only the uid check stands in the way.
    ::chmod(root.c_str(), 0755);
    ::chmod(runtime.c_str(), 0755);
    ::chmod(socket_path().c_str(), 0666);

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path().c_str());
    // The count 3 matches the three bytes of "/x\0", so only the peer check can reject this frame.
    const std::string msg = frame(1543, 3, "/x\0"s);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only plain system calls here: the child of a test process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(3);
        // The guard may close before the message is out: that is a refusal too.
        if (::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size()))
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
        char c;
        ::_exit(::read(fd, &c, 1) == 1 ? 1 : 0);
    }
    int calls = 0;
    int status = 0;
    const auto end = SteadyClock::now() + std::chrono::seconds(10);
    pid_t done = 0;
    // The guard is served until the child exits or 10 s pass. WNOHANG makes waitpid return 0 while
    // the child still runs.
    while (done == 0 && SteadyClock::now() < end) {
        pollfd p{g.listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) g.serve_pending([&](HandOver) { ++calls; });
        done = ::waitpid(child, &status, WNOHANG);
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the other user's client was left waiting";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 2-4: the child could not set up";
    // Whatever the child sent, no hand-over may come from a peer of another uid.
    EXPECT_EQ(calls, 0);

    // Our own user is still served afterwards.
    platform::Status sent = platform::Error{"not run"};
    std::thread second([&] { sent = hand_over(socket_path(), "/own", {}); });
    EXPECT_EQ(serve_until(g, 1, std::chrono::seconds(10)).size(), 1u);
    second.join();
    EXPECT_TRUE(sent.ok());
}

// Raw messages straight on the socket: what is answered and what is passed on.
struct RawCase {
    // Label for SCOPED_TRACE.
    const char* what;
    // Exact bytes written on a fresh connection.
    std::string bytes;
    // Whether the client must read back an answer byte rather than EOF.
    bool answered;
    // The hand-over expected at the callback, if any.
    std::optional<HandOver> passed;
};

TEST_F(InstanceGuardTest, RawMessagesAreAnsweredOrRefused) {
    auto g = acquire_ok();
    // An unknown tag is still answered but passes nothing on. A count over kMaxHandOverBytes, a
    // body shorter than its count, half a header ("\x07\x06" is the first half of tag 1543's
    // bytes) and an empty stream are all closed without an answer.
    const RawCase cases[] = {
        {"current form", frame(1543, 5, "/c\0a1"s), true, HandOver{{"a1"}, "/c"}},
        {"legacy form", frame(1542, 7, "/c|a|b\0"s), true, HandOver{{"a", "b"}, "/c"}},
        {"other tag: answered, nothing passed on", frame(7, 2, "/c"), true, std::nullopt},
        {"empty current form", frame(1543, 0, ""), true, HandOver{{}, ""}},
        {"count above the cap", frame(1543, platform::linux_impl::kMaxHandOverBytes + 1, "ab"),
         false, std::nullopt},
        {"count of 4 GiB", frame(1543, 0xFFFFFFFFu, "ab"), false, std::nullopt},
        {"body shorter than its count", frame(1543, 10, "/c"), false, std::nullopt},
        {"half a header", std::string("\x07\x06", 2), false, std::nullopt},
        {"nothing at all", "", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection per case keeps a refused case from affecting the next.
        const int fd = raw_connect();
        ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);  // the guard sees the end at once, no waiting for a time-out
        std::vector<HandOver> got;
        // A single serve_pending call is enough because the bytes and the write shutdown are
        // already queued.
        g.serve_pending([&](HandOver h) { got.push_back(std::move(h)); });
        const auto answer = read_answer(fd);
        ::close(fd);
        EXPECT_EQ(answer.has_value(), c.answered);
        if (answer) {
            // The answer byte is 1, never any other value.
            EXPECT_EQ(*answer, 1);
        }
        ASSERT_EQ(got.size(), c.passed ? 1u : 0u);
        if (c.passed) {
            EXPECT_EQ(got[0].cwd, c.passed->cwd);
            EXPECT_EQ(got[0].args, c.passed->args);
        }
    }
}

TEST_F(InstanceGuardTest, OversizedMessageIsRefusedEvenWhenTheBytesFollow) {
    auto g = acquire_ok();
    // One byte over the cap.
    const uint32_t count = platform::linux_impl::kMaxHandOverBytes + 1;
    const int fd = raw_connect();
    std::atomic<bool> sent{false};
    // The guard stops reading, and the socket buffer can fill, so the send runs on its own thread.
    // MSG_NOSIGNAL turns a hang-up into an error instead of SIGPIPE.
    std::thread sender([&] {
        const std::string msg = frame(1543, count, std::string(count, 'a'));
        std::size_t done = 0;
        while (done < msg.size()) {  // stops when the guard hangs up
            const ssize_t n = ::send(fd, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        sent = true;
    });
    int calls = 0;
    const auto end = SteadyClock::now() + std::chrono::seconds(10);
    // The guard is pumped until the sender has finished.
    while (!sent && SteadyClock::now() < end) {
        wait_for_input(g, 50);
        g.serve_pending([&](HandOver) { ++calls; });
    }
    sender.join();
    // The refused connection must be gone from the guard's list, not merely ignored.
    EXPECT_TRUE(g.connection_fds().empty());
    EXPECT_FALSE(read_answer(fd).has_value());
    ::close(fd);
    EXPECT_EQ(calls, 0);

    // The sending side refuses to build such a message at all.
    const auto st = hand_over(socket_path(), std::string(count, 'c'), {});
    EXPECT_FALSE(st.ok());
}

// Connections that say nothing, or only part of their message, wait without
// holding anybody up, and go when their time is up.
TEST_F(InstanceGuardTest, SilentPeersHoldUpNothingAndAreDroppedAtTheirDeadline) {
    auto g = acquire_ok();
    std::vector<int> silent;
    // Thirty connections that never write.
    for (int i = 0; i < 30; ++i) silent.push_back(raw_connect());
    const int partial = raw_connect();
    // The header promises 100 bytes but only 2 follow, so this peer waits mid-message.
    const std::string part = frame(1543, 100, "/c");
    ASSERT_EQ(::write(partial, part.data(), part.size()), static_cast<ssize_t>(part.size()));
    silent.push_back(partial);

    const int real = raw_connect();
    const std::string msg = frame(1543, 5, "/r\0a1"s);
    ASSERT_EQ(::write(real, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));

    std::vector<HandOver> got;
    const auto start = SteadyClock::now();
    g.serve_pending([&](HandOver h) { got.push_back(std::move(h)); });
    const auto served = SteadyClock::now();
    // With 31 stalled peers, one pass must still return within 200 ms after serving the ready one.
    EXPECT_LT(served - start, std::chrono::milliseconds(200));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/r");
    EXPECT_EQ(read_answer(real), std::optional<char>(1));
    ::close(real);
    // The stalled peers are kept open: 30 silent plus the partial one.
    EXPECT_EQ(g.connection_fds().size(), silent.size());

    // Nothing is served before the deadline; after it every silent one is closed.
    const auto deadline = g.next_deadline();
    ASSERT_TRUE(deadline.has_value());
    EXPECT_LE(*deadline - served,
              std::chrono::milliseconds(platform::linux_impl::kReceiveTimeoutMs));
    // Sleeping 20 ms past the deadline means the next pass must drop every stalled peer.
    std::this_thread::sleep_until(*deadline + std::chrono::milliseconds(20));
    g.serve_pending([&](HandOver h) { got.push_back(std::move(h)); });
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(g.connection_fds().empty());
    // With no connections left there is no deadline.
    EXPECT_FALSE(g.next_deadline().has_value());
    for (int fd : silent) {
        EXPECT_FALSE(read_answer(fd).has_value());
        ::close(fd);
    }
}

TEST_F(InstanceGuardTest, AFloodKeepsAtMostTheCapOpenAndTheNewestStillServed) {
    auto g = acquire_ok();
    const std::size_t cap = platform::linux_impl::kMaxOpenConnections;
    std::vector<int> flood;
    // Twenty more clients than the guard keeps open.
    for (std::size_t i = 0; i < cap + 20; ++i) flood.push_back(raw_connect());
    // One pass with no callback only accepts and trims the connections.
    g.serve_pending({});
    // Exactly the cap stays open; the oldest twenty are closed.
    EXPECT_EQ(g.connection_fds().size(), cap);
    // The oldest were dropped to make room: they see the end at once.
    EXPECT_FALSE(read_answer(flood.front()).has_value());

    platform::Status sent = platform::Error{"not run"};
    std::thread second([&] { sent = hand_over(socket_path(), "/late", {"x"}); });
    // Even with the cap reached, a fresh hand-over must get through within 5 s.
    const auto got = serve_until(g, 1, std::chrono::seconds(5));
    second.join();
    EXPECT_TRUE(sent.ok()) << sent.error().message;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/late");
    EXPECT_LE(g.connection_fds().size(), cap);
    for (int fd : flood) ::close(fd);
}

TEST_F(InstanceGuardTest, ServerDeliversAHandOverBehindSilentPeersAtOnce) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<HandOver> got;
    // The guard is moved into the server. The callback can run on another thread, hence the mutex
    // and the condition variable.
    auto server = platform::linux_impl::HandOverServer::start(acquire_ok(), [&](HandOver h) {
        std::lock_guard<std::mutex> lock(m);
        got.push_back(std::move(h));
        cv.notify_all();
    });
    ASSERT_TRUE(server.ok()) << server.error().message;
    std::vector<int> silent;
    for (int i = 0; i < 30; ++i) silent.push_back(raw_connect());

    const auto start = SteadyClock::now();
    const auto sent = hand_over(socket_path(), "/behind", {"x"});
    const auto took = SteadyClock::now() - start;
    EXPECT_TRUE(sent.ok()) << sent.error().message;
    // Thirty silent peers must not delay the answer past 300 ms.
    EXPECT_LT(took, std::chrono::milliseconds(300));
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers a callback that ran before the wait and also spurious wakeups.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(2), [&] { return !got.empty(); }));
        EXPECT_EQ(got[0].cwd, "/behind");
    }
    // Stopping closes the guard: the socket goes and the lock is free again.
    server.value().reset();
    EXPECT_FALSE(fs::exists(socket_path()));
    EXPECT_TRUE(acquire_ok().primary());
    for (int fd : silent) ::close(fd);
}

}  // namespace
