#pragma once
// Single-instance guard: a lock file decides which launch is the running
// instance; a Unix socket beside it carries a later launch's arguments and
// working folder to it. Where both live: instance_place.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/instance_place.h"
#include "platform/result.h"
#include "platform/text/utf8.h"
#include "platform/windows_values.h"

namespace platform::linux_impl {

struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
};

// cwd, then for each argument a NUL byte and the argument; no terminator.
std::string encode_hand_over(const std::string& cwd, const std::vector<std::string>& args);

// Tag 1543: split at every NUL (first piece cwd, rest args). Tag 1542: the text
// up to the first NUL, split at '|'. Bytes that are not valid UTF-8 become
// U+FFFD (lossy). Other tags: nothing.
std::optional<HandOver> decode_hand_over(uint32_t tag, std::string_view data);

// Largest hand-over message body the running instance accepts; a larger
// announced count is refused before anything is allocated for it.
inline constexpr uint32_t kMaxHandOverBytes = 16u * 1024u * 1024u;

// How long a connection may take to deliver its whole message before the
// running instance drops it.
inline constexpr int kReceiveTimeoutMs = 1000;

// Connections held open at once while their messages arrive; beyond it the
// oldest is dropped, so a flood cannot use up the descriptors.
inline constexpr std::size_t kMaxOpenConnections = 64;

class InstanceGuard {  // move-only; closes its descriptors when destroyed
public:
    // Takes an exclusive non-blocking flock on place.lock (opened without
    // following a symlink). Got it: primary, and listens (non-blocking,
    // close-on-exec) on the Unix socket place.socket; a stale socket file is
    // replaced, which is safe because we hold the lock. Lock held elsewhere:
    // a guard with primary() == false. The folder must exist.
    static platform::Result<InstanceGuard> acquire(const InstancePlace& place);

    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&& other) noexcept;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    bool primary() const;
    int listen_fd() const;  // -1 unless primary

    // Primary; never blocks. Accepts every pending connection, closing those
    // whose peer's uid is not ours unanswered; reads whatever has arrived on
    // each open connection; for each whole message answers 1, closes it and
    // calls on_hand_over for a 1543/1542 message (other tags: answered 1,
    // nothing called). A connection that ends early, announces more than
    // kMaxHandOverBytes or is not whole kReceiveTimeoutMs after its accept is
    // closed unanswered.
    void serve_pending(const std::function<void(HandOver)>& on_hand_over);

    // What a caller waits on between calls of serve_pending: the open
    // connections and the earliest of their deadlines.
    std::vector<int> connection_fds() const;
    std::optional<std::chrono::steady_clock::time_point> next_deadline() const;

private:
    struct Connection {
        int fd = -1;
        std::chrono::steady_clock::time_point deadline;
        std::string bytes;  // header and body as far as they arrived
    };

    InstanceGuard() = default;
    void close_all() noexcept;
    void accept_pending();
    void drop_connection(std::size_t index);

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::filesystem::path socket_path_;
    std::vector<Connection> connections_;  // oldest first
};

// Second launch: finds the running instance's socket (up to 40 connect
// attempts, 25 ms pause after each failed one), sends the hand-over with tag
// 1543 with a 10000 ms send/answer time-out and waits for the answer. Returns
// an error text on any failure; the caller ignores it and exits 0.
platform::Status hand_over(const std::filesystem::path& socket_path, const std::string& cwd,
                           const std::vector<std::string>& args);

// The waits of hand_over; tests shorten them.
struct HandOverTimings {
    int find_attempts = windows_values::kFindAttempts;
    int find_pause_ms = windows_values::kFindPauseMs;
    int send_timeout_ms = windows_values::kSendTimeoutMs;
};
platform::Status hand_over(const std::filesystem::path& socket_path, const std::string& cwd,
                           const std::vector<std::string>& args, const HandOverTimings& timings);

}  // namespace platform::linux_impl
