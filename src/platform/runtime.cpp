#include "platform/runtime.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include <asio.hpp>

namespace platform {

namespace {

std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

// Waits are timers and hold no thread. What blocks here is short work plus
// the update's transfers: at most two package downloads (the check's bound)
// and feed requests, each ended within a minute by its time limit and
// started at most once a minute. Sixteen leave room for the rest meanwhile.
constexpr std::size_t kBlockingThreads = 16;

}  // namespace

Runtime::Runtime() = default;

Runtime::~Runtime() {
    // Workers stop taking tasks first: a running task may still hand work to
    // the blocking pool, so that pool keeps running until they are done.
    // Tasks that wait (on a timer or on blocking work) or never started are
    // dropped, not resumed.
    if (workers_) {
        workers_->stop();
        workers_->join();
    }
    if (blocking_) {
        blocking_->stop();
        blocking_->join();
    }
}

void Runtime::start() {
    std::call_once(started_, [this] {
        workers_ = std::make_unique<asio::thread_pool>(worker_count());
        blocking_ = std::make_unique<asio::thread_pool>(kBlockingThreads);
    });
}

void Runtime::spawn(std::function<void()> task) { asio::post(workers(), std::move(task)); }

void Runtime::spawn(asio::awaitable<void> task) {
    asio::co_spawn(workers(), std::move(task), [](const std::exception_ptr& failure) {
        if (failure) std::rethrow_exception(failure);
    });
}

void Runtime::spawn_blocking(std::function<void()> work) {
    asio::post(blocking(), std::move(work));
}

// Starts the work on the blocking pool; its end resumes the task on the
// task's own executor.
struct Runtime::HandOver {
    Runtime& runtime;
    std::function<void()>& work;

    template <class Resume>
    void operator()(Resume resume) const {
        asio::post(runtime.blocking(), [&job = work, resume = std::move(resume)]() mutable {
            job();
            const auto task_executor = asio::get_associated_executor(resume);
            asio::post(task_executor, std::move(resume));
        });
    }
};

asio::awaitable<void> Runtime::hand_over(std::function<void()> work) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(HandOver{*this, work},
                                                                          asio::use_awaitable);
}

asio::thread_pool& Runtime::workers() {
    start();
    return *workers_;
}

asio::thread_pool& Runtime::blocking() {
    start();
    return *blocking_;
}

}  // namespace platform
