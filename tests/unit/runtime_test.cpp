/*
 * Tests platform::Runtime, which keeps a pool of worker threads and a separate blocking pool.
 * spawn runs functions or awaitables on the workers, spawn_blocking runs functions on the blocking
 * pool, and run_blocking lets a coroutine await blocking work. The tests show that tasks run in
 * parallel on threads other than the caller and that waiting or blocked tasks do not hold up new
 * ones. They also show that destroying a Runtime drops suspended tasks but lets running work
 * finish.
 */
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

namespace {

using namespace std::chrono_literals;

// Tasks that can only all finish when they run at the same time: each one
// waits until every one of them has arrived.
class Rendezvous {
public:
    // waiting_for_ counts the arrivals still missing and only goes down.
    explicit Rendezvous(int parties) : waiting_for_(parties) {}

    // False when the others did not show up in time.
    bool arrive() {
        std::unique_lock lock(mutex_);
        // Thread ids go into a set, so two tasks on one thread count once and expect_parallel's
        // size check catches it.
        threads_.insert(std::this_thread::get_id());
        // The last arrival wakes everyone and succeeds at once; earlier arrivals wait up to 10 s.
        // With 2 parties run one after the other on a single thread, the first would block that
        // thread, wait alone and return false.
        if (--waiting_for_ == 0) {
            cv_.notify_all();
            return true;
        }
        return cv_.wait_for(lock, 10s, [this] { return waiting_for_ == 0; });
    }

    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int waiting_for_;
    std::set<std::thread::id> threads_;
};

// Spawns `count` tasks through `spawn` that must all run at once.
void expect_parallel(int count, const std::function<void(std::function<void()>)>& spawn) {
    // meeting and the promises live on this frame and are captured by reference, so every task's
    // result is awaited before the function returns.
    Rendezvous meeting(count);
    std::vector<std::promise<bool>> done(static_cast<size_t>(count));
    for (auto& promise : done) {
        spawn([&meeting, &promise] { promise.set_value(meeting.arrive()); });
    }
    for (auto& promise : done) {
        auto result = promise.get_future();
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
        EXPECT_TRUE(result.get()) << "a task waited alone: the tasks did not run in parallel";
    }
    auto threads = meeting.threads();
    EXPECT_EQ(threads.size(), static_cast<size_t>(count));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "a task ran on the caller";
}

TEST(Runtime, WorkerTasksRunInParallelOnOtherThreads) {
    platform::Runtime runtime;
    expect_parallel(2, [&](std::function<void()> task) { runtime.spawn(std::move(task)); });
}

TEST(Runtime, BlockingPoolRunsManyWaitsAtOnce) {
    platform::Runtime runtime;
    expect_parallel(4,
                    [&](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); });
}

TEST(Runtime, BlockingWaitsDoNotHoldUpWorkers) {
    platform::Runtime runtime;
    // Fill the blocking pool's minimum with waits that only end at the end.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // released is shared, so all four waits block on copies of one state until the single
    // set_value below.
    for (int i = 0; i < 4; ++i) runtime.spawn_blocking([released] { released.wait(); });

    std::promise<void> ran;
    // This worker task must start while all four blocking threads stay parked.
    runtime.spawn([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    // Releasing before runtime goes out of scope lets the four waits end rather than be left
    // running at teardown.
    release.set_value();
}

TEST(Runtime, TaskAwaitsBlockingWorkItStarted) {
    platform::Runtime runtime;
    std::promise<int> answer;
    runtime.spawn([&runtime, &answer] {
        std::promise<int> inner;
        auto result = inner.get_future();
        // This worker thread blocks on result.get(), so the 42 has to be set from another thread
        // while it waits.
        runtime.spawn_blocking([&inner] { inner.set_value(42); });
        answer.set_value(result.get());
    });
    auto result = answer.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), 42);
}

asio::awaitable<void> wait_on_timer(std::chrono::seconds length) {
    // The timer is bound to the coroutine's own executor, so it runs wherever the task was
    // spawned.
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    asio::error_code ignored;
    // redirect_error puts the outcome, including a cancellation at teardown, into ignored instead
    // of throwing it out of the coroutine.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<int> wait_for_release(platform::Runtime& runtime,
                                      std::shared_future<void> released) {
    // Named: g++ 12 destroys a temporary lambda of the awaiting expression twice.
    std::function<int()> wait = [released] {
        released.wait();
        return 7;
    };
    // The coroutine awaits the blocking function and resumes with its return value, 7 here.
    co_return co_await runtime.run_blocking(std::move(wait));
}

TEST(Runtime, WaitingTasksDoNotHoldUpANewTask) {
    platform::Runtime runtime;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Far more of each than there are threads in either pool.
    for (int i = 0; i < 1000; ++i) runtime.spawn(wait_on_timer(60s));
    std::vector<std::future<int>> blocked;
    for (int i = 0; i < 64; ++i) {
        // Each of these 64 coroutines awaits blocking work that ends only at the release.
        blocked.push_back(asio::co_spawn(runtime.workers(), wait_for_release(runtime, released),
                                         asio::use_future));
    }

    std::promise<void> plain;
    runtime.spawn([&plain] { plain.set_value(); });
    EXPECT_EQ(plain.get_future().wait_for(10s), std::future_status::ready);
    // The task awaits a 1 s timer, so a new timer must still fire and resume while 1000 timers and
    // 64 blocking waits are pending.
    auto task = []() -> asio::awaitable<int> {
        co_await wait_on_timer(1s);
        co_return 42;
    };
    auto answer = asio::co_spawn(runtime.workers(), task(), asio::use_future);
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);

    release.set_value();
    // answer was already seen ready; the blocked calls each need the release above before they can
    // return 7.
    EXPECT_EQ(answer.get(), 42);
    for (auto& result : blocked) {
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(result.get(), 7);
    }
}

TEST(Runtime, BlockingWorkRunsOnTheBlockingPoolAndTheTaskGoesOnOnAWorker) {
    platform::Runtime runtime;
    auto task = [&runtime]() -> asio::awaitable<std::pair<bool, bool>> {
        std::function<bool()> where_it_runs = [&runtime] {
            // Reports, from inside the blocking work, whether it runs on a blocking-pool thread.
            return runtime.blocking().get_executor().running_in_this_thread();
        };
        const bool work_on_blocking = co_await runtime.run_blocking(std::move(where_it_runs));
        // Checked after the co_await, this shows the coroutine came back to a worker thread rather
        // than staying on the blocking one.
        co_return std::pair{work_on_blocking,
                            runtime.workers().get_executor().running_in_this_thread()};
    };
    auto where = asio::co_spawn(runtime.workers(), task(), asio::use_future);
    ASSERT_EQ(where.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(where.get(), std::pair(true, true));
}

TEST(Runtime, TeardownDropsWaitingTasksAndLetsRunningBlockingWorkEnd) {
    std::atomic<bool> work_ended = false;
    std::atomic<bool> resumed = false;
    std::promise<void> started;
    // The coroutine captures the atomics and started by reference; they outlive the runtime, which
    // lives only in the inner scope.
    auto blocked = [&](platform::Runtime& runtime) -> asio::awaitable<void> {
        std::function<int()> work = [&] {
            started.set_value();
            std::this_thread::sleep_for(200ms);
            work_ended = true;
            return 0;
        };
        co_await runtime.run_blocking(std::move(work));
        resumed = true;
    };
    const auto start = std::chrono::steady_clock::now();
    {
        platform::Runtime runtime;
        for (int i = 0; i < 100; ++i) runtime.spawn(wait_on_timer(300s));
        runtime.spawn(blocked(runtime));
        // Waiting for started makes sure the blocking work is running when the runtime is
        // destroyed.
        started.get_future().wait();
    }
    // The bound is far under the 300 s timers, so those suspended tasks were dropped rather than
    // waited out. work_ended shows the running 200 ms job was let finish, and resumed shows its
    // coroutine was not continued.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(work_ended.load());
    EXPECT_FALSE(resumed.load()) << "a task went on after its runtime's end";
}

TEST(Runtime, FirstUseFromManyThreadsMakesOnePool) {
    platform::Runtime runtime;
    std::vector<std::thread> threads;
    std::vector<void*> pools(8);
    for (size_t i = 0; i < pools.size(); ++i) {
        threads.emplace_back([&runtime, &pools, i] {
            pools[i] = (i % 2 == 0) ? static_cast<void*>(&runtime.workers())
                                    : static_cast<void*>(&runtime.blocking());
        });
    }
    for (auto& t : threads) t.join();
    // Even indices asked for workers() and odd ones for blocking(). Each must match index 0 or
    // index 1, so concurrent first calls give a single pool of each kind, and the two kinds must
    // differ.
    for (size_t i = 2; i < pools.size(); ++i) EXPECT_EQ(pools[i], pools[i % 2]);
    EXPECT_NE(pools[0], pools[1]);
}

TEST(Runtime, TeardownLetsRunningTasksFinish) {
    std::atomic<bool> finished = false;
    {
        platform::Runtime runtime;
        std::promise<void> started;
        runtime.spawn([&] {
            started.set_value();
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        // The task is already running when the scope ends, so finished is true only if the
        // destructor waited out its 50 ms sleep.
        started.get_future().wait();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
