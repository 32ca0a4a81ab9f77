#pragma once
// The asynchronous runtime: a multi-threaded pool for tasks and a separate
// pool for blocking work, started on first use.

#include <functional>
#include <memory>
#include <mutex>

namespace asio {
class thread_pool;
}

namespace platform {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Detached: nothing waits for or cancels the task.
    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> work);

    asio::thread_pool& workers();
    asio::thread_pool& blocking();

private:
    std::once_flag started_;
    std::unique_ptr<asio::thread_pool> workers_;
    std::unique_ptr<asio::thread_pool> blocking_;
    void start();
};

}  // namespace platform
