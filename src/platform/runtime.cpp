#include "platform/runtime.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <asio.hpp>

namespace platform {

namespace {

std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

// Blocking work is mostly waiting (timers, print answers), so the pool is
// wider than the machine to keep long waits from starving short ones.
constexpr std::size_t kBlockingThreads = 16;

}  // namespace

Runtime::Runtime() = default;

Runtime::~Runtime() {
    // Workers stop taking tasks first: a running task may still hand work to
    // the blocking pool or wait for it, so that pool keeps running until they
    // are done. Queued tasks that never started are dropped, not run. Sleeps
    // on the blocking pool end at once.
    if (workers_) workers_->stop();
    {
        std::lock_guard lock(stop_lock_);
        stopping_ = true;
    }
    stop_signal_.notify_all();
    if (workers_) workers_->join();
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

void Runtime::spawn_blocking(std::function<void()> work) {
    asio::post(blocking(), std::move(work));
}

void Runtime::sleep(std::chrono::seconds length) {
    std::unique_lock lock(stop_lock_);
    stop_signal_.wait_for(lock, length, [this] { return stopping_; });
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
