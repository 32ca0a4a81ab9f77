#pragma once
// The asynchronous runtime: a multi-threaded pool for tasks and a separate
// pool for blocking work, started on first use. Tasks are coroutines that
// give up their worker wherever they wait (a timer, blocking work they handed
// over), so no wait keeps another task from running.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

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

    // Detached: nothing waits for or cancels the task. A failure that
    // escapes a coroutine ends the process, as one in a plain task does.
    void spawn(std::function<void()> task);
    void spawn(asio::awaitable<void> task);
    void spawn_blocking(std::function<void()> work);

    // Runs `work` on the blocking pool and gives its result back to the
    // awaiting task, which holds no worker meanwhile and goes on on one.
    template <class T>
    asio::awaitable<T> run_blocking(std::function<T()> work) {
        std::optional<T> result;
        // Built in place from work's own result, not moved from a temporary
        // (whose destruction g++ 12 takes for freeing an unallocated object).
        struct Call {
            std::function<T()>& work;
            operator T() const { return work(); }
        };
        std::function<void()> job = [&work, &result] { result.emplace(Call{work}); };
        co_await hand_over(std::move(job));
        co_return std::move(*result);
    }

    asio::thread_pool& workers();
    asio::thread_pool& blocking();

private:
    std::once_flag started_;
    std::unique_ptr<asio::thread_pool> workers_;
    std::unique_ptr<asio::thread_pool> blocking_;
    void start();
    struct HandOver;
    asio::awaitable<void> hand_over(std::function<void()> work);
};

}  // namespace platform
