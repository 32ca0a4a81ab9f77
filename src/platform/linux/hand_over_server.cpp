/*
 * Runs the single-instance guard's poll loop on a worker thread. start() makes a non-blocking
 * self-pipe, builds the server and runs serve(). serve() polls the pipe, the guard's listening
 * socket and its connections, with the guard's next deadline as timeout, then lets the guard
 * handle what is ready. The destructor writes one byte to the pipe, joins the thread, and only
 * then closes both pipe ends, so serve() stops polling before they close.
 */
#include "platform/linux/hand_over_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

namespace platform::linux_impl {

namespace {

using Clock = std::chrono::steady_clock;

// No deadline gives -1, waiting forever; a passed deadline gives 0, returning at once. Otherwise
// the time is rounded up, so 1.2 ms left becomes 2 and poll does not wake just before the
// deadline.
int poll_timeout_ms(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

Result<std::unique_ptr<HandOverServer>> HandOverServer::start(
    InstanceGuard guard, std::function<void(HandOver)> deliver) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return os_error(errno);
    std::unique_ptr<HandOverServer> server(
        new HandOverServer(std::move(guard), std::move(deliver), wake[0], wake[1]));
    // The raw pointer stays valid for the thread's life because the destructor joins before the
    // object is destroyed.
    server->thread_ = std::thread([s = server.get()] { s->serve(); });
    return server;
}

HandOverServer::HandOverServer(InstanceGuard guard, std::function<void(HandOver)> deliver,
                               int wake_read, int wake_write)
    : guard_(std::move(guard)),
      deliver_(std::move(deliver)),
      wake_read_(wake_read),
      wake_write_(wake_write) {}

HandOverServer::~HandOverServer() {
    if (thread_.joinable()) {
        // Only EINTR is retried; one byte is enough to make the pipe readable.
        while (::write(wake_write_, "x", 1) < 0 && errno == EINTR) {}
        thread_.join();
    }
    ::close(wake_read_);
    ::close(wake_write_);
}

void HandOverServer::serve() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wake_read_, POLLIN, 0});
        fds.push_back({guard_.listen_fd(), POLLIN, 0});
        for (int fd : guard_.connection_fds()) fds.push_back({fd, POLLIN, 0});
        const int r = ::poll(fds.data(), fds.size(), poll_timeout_ms(guard_.next_deadline()));
        // EINTR re-polls; any other poll error ends the thread.
        if (r < 0 && errno != EINTR) return;
        // Any event on the wake pipe, readable or an error, ends serving.
        if (fds[0].revents != 0) return;
        // This also runs after a timeout (r == 0), so the guard can act on an expired deadline.
        guard_.serve_pending(deliver_);
    }
}

}  // namespace platform::linux_impl
