#pragma once
// The asynchronous runtime: a multi-threaded pool for tasks and a separate
// pool for blocking work, started on first use.

#include <chrono>
#include <condition_variable>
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

    // Holds the calling thread for `length`, or until the runtime is torn
    // down, so that a long wait on the blocking pool never holds up the end.
    void sleep(std::chrono::seconds length);

    asio::thread_pool& workers();
    asio::thread_pool& blocking();

private:
    std::once_flag started_;
    std::unique_ptr<asio::thread_pool> workers_;
    std::unique_ptr<asio::thread_pool> blocking_;
    std::mutex stop_lock_;
    std::condition_variable stop_signal_;
    bool stopping_ = false;
    void start();
};

}  // namespace platform
