/*
 * A first launch takes an exclusive flock on the lock file and, while holding it, listens on a
 * Unix socket. Later launches find the lock held and send their working folder and arguments there
 * through hand_over. A message is a 4-byte little-endian tag, a 4-byte little-endian body length,
 * then the body: cwd and arguments separated by NUL. The primary never blocks: serve_pending
 * accepts same-uid peers, builds each message across calls until it is whole or past its deadline,
 * and answers one byte. Only after that does it pass the decoded results to the callback.
 * connection_fds and next_deadline tell the caller what to poll between calls.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace platform::linux_impl {
namespace {

using Clock = std::chrono::steady_clock;
namespace wv = platform::windows_values;

// Owns one descriptor and closes it on destruction or reset. release gives the number away and
// leaves -1, so nothing is closed twice.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Always returns at least one piece. Empty text gives {""}, and "a|b|" gives "a", "b", "".
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Needs at least one piece, which split always gives. The first piece is the cwd and the others
// are the args in order.
HandOver from_pieces(std::vector<std::string> pieces) {
    HandOver h;
    h.cwd = std::move(pieces.front());
    h.args.assign(std::make_move_iterator(pieces.begin() + 1),
                  std::make_move_iterator(pieces.end()));
    return h;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    // sun_path must also hold the terminating NUL, so the path may have at most sizeof(sun_path) -
    // 1 bytes; the memcpy copies that NUL as well.
    if (p.size() >= sizeof(addr.sun_path))
        return Error{"single-instance socket path is too long (" + std::to_string(p.size()) +
                     " bytes, at most " + std::to_string(sizeof(addr.sun_path) - 1) + "): " + p};
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Round up so a short remainder still waits instead of spinning.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Waits until `fd` is ready for `events`; false on time-out (errno ETIMEDOUT)
// or a poll failure.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    // After EINTR or a poll time-out the loop works out the time left again, so the overall
    // deadline holds. Once it has passed, remaining_ms returns 0 and ETIMEDOUT is set.
    for (;;) {
        const int ms = remaining_ms(deadline);
        if (ms == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, ms);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Sends in pieces until every byte is out. MSG_NOSIGNAL turns a closed peer into EPIPE instead of
// SIGPIPE. MSG_DONTWAIT keeps each send from blocking past the deadline, so EAGAIN after a ready
// poll just retries.
Status write_all(int fd, std::string_view data, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (!wait_ready(fd, POLLOUT, deadline)) return os_error(errno);
        const ssize_t n =
            ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return os_error(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Status read_exact(int fd, char* buf, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        if (!wait_ready(fd, POLLIN, deadline)) return os_error(errno);
        // Non-blocking recv behind the same deadline. A return of 0 means the peer closed, so the
        // answer can never come.
        const ssize_t n = ::recv(fd, buf + done, size - done, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return os_error(errno);
        }
        if (n == 0) return Error{"connection closed before the whole message arrived"};
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Little-endian: 0x01020304 becomes the bytes 04 03 02 01. get_u32 reads them back the same way.
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

uint32_t get_u32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// The tag then the body length, four bytes each.
constexpr std::size_t kHeaderBytes = 8;

// How many more bytes the connection's message needs; 0 once it is whole.
// Nothing when the announced count is over the cap.
std::optional<std::size_t> bytes_missing(const std::string& bytes) {
    // Until the header is whole, only the rest of the header is asked for, so the length is never
    // read from partial bytes. Example: 3 bytes in gives 5.
    if (bytes.size() < kHeaderBytes) return kHeaderBytes - bytes.size();
    const uint32_t count = get_u32(bytes.data() + 4);
    if (count > kMaxHandOverBytes) return std::nullopt;
    // Example: count 10 with 12 bytes held gives 8 + 10 - 12 = 6. The result cannot go negative
    // because read_available never reads more than this.
    return kHeaderBytes + count - bytes.size();
}

enum class Progress { waiting, whole, failed };

// Reads what has arrived, never more than the message needs.
Progress read_available(int fd, std::string& bytes) {
    for (;;) {
        const auto missing = bytes_missing(bytes);
        if (!missing) return Progress::failed;
        if (*missing == 0) return Progress::whole;
        const std::size_t at = bytes.size();
        // Chunks of at most 64 KiB make the buffer grow with the data that arrives, not with the
        // count the peer announces.
        const std::size_t want = std::min<std::size_t>(*missing, 64 * 1024);
        bytes.resize(at + want);
        const ssize_t n = ::recv(fd, bytes.data() + at, want, MSG_DONTWAIT);
        // errno is saved before the resize below, which may change it.
        const int error = errno;
        // Shrinks back to the bytes really read, so bytes never holds unread space that
        // bytes_missing would count as received.
        bytes.resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) continue;
        if (n == 0) return Progress::failed;  // ended before the whole message
        if (error == EINTR) continue;
        return error == EAGAIN || error == EWOULDBLOCK ? Progress::waiting : Progress::failed;
    }
}

// SO_PEERCRED gives the connecting process's credentials, compared with our effective uid. Any
// failure to read them counts as a stranger.
bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == ::geteuid();
}

}  // namespace

// Example: cwd "/w" with args {"a", "b"} gives "/w\0a\0b". With no args it is just the cwd. An
// empty arg shows as two NULs in a row, and split gives it back.
std::string encode_hand_over(const std::string& cwd, const std::vector<std::string>& args) {
    std::string out = cwd;
    for (const auto& a : args) {
        out.push_back('\0');
        out += a;
    }
    return out;
}

std::optional<HandOver> decode_hand_over(uint32_t tag, std::string_view data) {
    // utf8_lossy runs before splitting. Its replacement bytes contain neither NUL nor '|', so the
    // split points stay where they were. Because split always yields a piece, a decoded HandOver
    // always has a cwd, perhaps empty.
    if (tag == wv::kHandOverTag) return from_pieces(split(utf8_lossy(data), '\0'));
    if (tag == wv::kLegacyHandOverTag) {
        const std::string text = utf8_lossy(data);
        const std::string_view head = std::string_view(text).substr(0, text.find('\0'));
        return from_pieces(split(head, '|'));
    }
    return std::nullopt;
}

Result<InstanceGuard> InstanceGuard::acquire(const InstancePlace& place) {
    const auto& lock_path = place.lock;
    const auto& socket_path = place.socket;
    // Checking the socket path first makes an over-long path fail before any file is opened or
    // created.
    auto addr = socket_address(socket_path);
    if (!addr) return addr.error();

    Fd lock;
    for (;;) {
        // O_NOFOLLOW refuses a symlink at the lock path, and the mode 0600 applies only when the
        // file is created. An open cut short by a signal is retried.
        lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (lock.get() >= 0 || errno != EINTR) break;
    }
    if (lock.get() < 0) return os_error_in("single-instance lock " + lock_path.string(), errno);
    for (;;) {
        // EWOULDBLOCK means another process holds the lock. The result is then a guard with
        // lock_fd_ -1, which is not primary, and the Fd here closes the lock descriptor.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return InstanceGuard{};
        return os_error_in("single-instance lock " + lock_path.string(), errno);
    }

    // Non-blocking, so accept4 in accept_pending returns EAGAIN instead of waiting.
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return os_error_in("single-instance socket", errno);
    // Whoever left this file behind no longer holds the lock.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
        return os_error_in("single-instance socket " + socket_path.string(), errno);
    // bind creates the socket file, and chmod 0600 leaves connecting to the owner because Linux
    // checks write permission on it. If any step fails the error is returned, and both Fds close,
    // which also releases the lock.
    if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) !=
            0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(sock.get(), SOMAXCONN) != 0)
        return os_error_in("single-instance socket " + socket_path.string(), errno);

    // The guard takes the descriptors only after every step has worked.
    InstanceGuard g;
    g.lock_fd_ = lock.release();
    g.listen_fd_ = sock.release();
    g.socket_path_ = socket_path;
    return g;
}

// Leaves other with -1 descriptors and no connections, so its destructor closes and unlinks
// nothing.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)),
      connections_(std::exchange(other.connections_, {})) {}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
    if (this != &other) {
        // First releases this guard's own connections, socket file and lock.
        close_all();
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        listen_fd_ = std::exchange(other.listen_fd_, -1);
        socket_path_ = std::move(other.socket_path_);
        connections_ = std::exchange(other.connections_, {});
    }
    return *this;
}

InstanceGuard::~InstanceGuard() { close_all(); }

void InstanceGuard::close_all() noexcept {
    // Can be called twice: each descriptor is set to -1 and the list is cleared, so a later call
    // does nothing. The lock is closed last, after the socket file is removed.
    for (auto& c : connections_) ::close(c.fd);
    connections_.clear();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        // Still ours while the lock is held; later launches then fail fast.
        ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

// Only a guard from a successful flock holds a lock descriptor.
bool InstanceGuard::primary() const { return lock_fd_ >= 0; }

int InstanceGuard::listen_fd() const { return listen_fd_; }

std::vector<int> InstanceGuard::connection_fds() const {
    std::vector<int> fds;
    for (const auto& c : connections_) fds.push_back(c.fd);
    return fds;
}

// Empty when no connection is open; the caller then waits on listen_fd alone.
std::optional<Clock::time_point> InstanceGuard::next_deadline() const {
    std::optional<Clock::time_point> first;
    for (const auto& c : connections_) {
        if (!first || c.deadline < *first) first = c.deadline;
    }
    return first;
}

// Erasing moves later entries down one place, so a caller walking by index must not step past the
// next entry; serve_pending relies on this.
void InstanceGuard::drop_connection(std::size_t index) {
    ::close(connections_[index].fd);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Drains the listen backlog. ECONNABORTED means a client gave up before the accept and is retried,
// and any other error stops accepting until the next call.
void InstanceGuard::accept_pending() {
    for (;;) {
        const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN: nothing more is pending
        }
        if (!peer_is_us(c)) {
            ::close(c);
            continue;
        }
        // The oldest has had the longest to speak: it goes first.
        if (connections_.size() >= kMaxOpenConnections) drop_connection(0);
        // The deadline is fixed at accept time, so kReceiveTimeoutMs counts from the accept, not
        // from the last byte received.
        connections_.push_back(
            Connection{c, Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs), {}});
    }
}

void InstanceGuard::serve_pending(const std::function<void(HandOver)>& on_hand_over) {
    if (listen_fd_ < 0) return;
    accept_pending();
    std::vector<HandOver> arrived;
    // One instant for all connections in this pass.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < connections_.size();) {
        Connection& c = connections_[i];
        const Progress progress = read_available(c.fd, c.bytes);
        // Only a connection still waiting and within its deadline stays open. A late waiter and a
        // failed one fall through and are dropped unanswered.
        if (progress == Progress::waiting && now < c.deadline) {
            ++i;
            continue;
        }
        if (progress == Progress::whole) {
            // One byte into an empty send buffer; the sender only waits for
            // it, so a lost answer changes nothing here.
            (void)::send(c.fd, "\x01", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            // bytes holds exactly the header plus the announced count, because read_available
            // never reads past it.
            const std::string_view body = std::string_view(c.bytes).substr(kHeaderBytes);
            // The tag is the first four bytes. A tag that decode does not know gives nothing,
            // although the sender was already answered.
            if (auto h = decode_hand_over(get_u32(c.bytes.data()), body))
                arrived.push_back(std::move(*h));
        }
        // i is not advanced: the erase has moved the next connection into place i.
        drop_connection(i);
    }
    // Called last: the handler may take its time or run a nested loop.
    if (!on_hand_over) return;
    for (auto& h : arrived) on_hand_over(std::move(h));
}

Status hand_over(const std::filesystem::path& socket_path, const std::string& cwd,
                 const std::vector<std::string>& args) {
    // Uses the default waits from windows_values.
    return hand_over(socket_path, cwd, args, HandOverTimings{});
}

Status hand_over(const std::filesystem::path& socket_path, const std::string& cwd,
                 const std::vector<std::string>& args, const HandOverTimings& timings) {
    auto addr = socket_address(socket_path);
    if (!addr) return addr.error();
    const std::string data = encode_hand_over(cwd, args);
    // Refused here so nothing is sent that the primary would drop for its size.
    if (data.size() > kMaxHandOverBytes)
        return Error{"hand-over data is larger than the running instance accepts"};

    Fd sock;
    int last_error = 0;
    // A socket not yet bound or listening fails with ENOENT or ECONNREFUSED, since acquire
    // unlinks, binds and listens only after taking the lock; that attempt is retried after the
    // pause. With find_attempts 0 or less, no attempt is made and ENOENT is reported.
    for (int attempt = 0; attempt < timings.find_attempts; ++attempt) {
        // Non-blocking: a full backlog fails this attempt at once instead of
        // blocking it.
        sock.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (sock.get() < 0) return os_error_in("single-instance socket", errno);
        if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr.value()),
                      sizeof(sockaddr_un)) == 0)
            break;
        last_error = errno;
        // A non-blocking connect may still be under way. It counts as done once the socket is
        // writable and SO_ERROR reads 0.
        if (last_error == EINPROGRESS) {
            int err = 0;
            socklen_t len = sizeof err;
            const auto until = Clock::now() + std::chrono::milliseconds(timings.find_pause_ms);
            if (wait_ready(sock.get(), POLLOUT, until) &&
                ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                break;
            // When the wait timed out, err is still 0, so ETIMEDOUT is recorded.
            last_error = err != 0 ? err : ETIMEDOUT;
        }
        // Reset after each failed attempt, so after the loop a valid socket means a connection was
        // made.
        sock.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(timings.find_pause_ms));
    }
    if (sock.get() < 0)
        return os_error_in("no running instance answers at " + socket_path.string(),
                            last_error != 0 ? last_error : ENOENT);

    std::string message;
    put_u32(message, wv::kHandOverTag);
    // The cast cannot cut the size, which was checked against kMaxHandOverBytes above.
    put_u32(message, static_cast<uint32_t>(data.size()));
    message += data;

    // Sending and the answer share one deadline, so together they take at most send_timeout_ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timings.send_timeout_ms);
    if (auto st = write_all(sock.get(), message, deadline); !st)
        return Error{"sending the hand-over failed: " + st.error().message};
    char answer = 0;
    if (auto st = read_exact(sock.get(), &answer, 1, deadline); !st)
        return Error{"the running instance did not answer: " + st.error().message};
    if (answer != 1) return Error{"the running instance gave an unexpected answer"};
    return {};
}

}  // namespace platform::linux_impl
