#pragma once
// Serves the single-instance socket on a thread of its own, so that a peer
// that connects and says nothing costs the main loop nothing. Whole
// hand-overs go to `deliver`, called on the serving thread; the caller moves
// them on to its main thread.

#include <functional>
#include <memory>
#include <thread>

#include "platform/linux/single_instance.h"
#include "platform/result.h"

namespace platform::linux_impl {

class HandOverServer {
public:
    // Starts serving the primary guard, which the server then owns.
    static platform::Result<std::unique_ptr<HandOverServer>> start(
        InstanceGuard guard, std::function<void(HandOver)> deliver);

    // Stops the thread and then closes the guard (the socket file goes,
    // the lock is let go).
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

private:
    HandOverServer(InstanceGuard guard, std::function<void(HandOver)> deliver, int wake_read,
                   int wake_write);
    void serve();

    InstanceGuard guard_;
    std::function<void(HandOver)> deliver_;
    int wake_read_;
    int wake_write_;
    std::thread thread_;
};

}  // namespace platform::linux_impl
