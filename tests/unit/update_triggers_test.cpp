#include "update/update_triggers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime.h"

using namespace std::chrono_literals;

namespace {

TEST(UpdateCheckLoop, WaitsTwoSecondsThenChecksEvery300SecondsAfterEachCheck) {
    std::vector<std::string> steps;
    std::deque<std::function<void()>> waiting;
    update_check_loop({
        [&](uint64_t secs, std::function<void()> then) {
            steps.push_back("sleep " + std::to_string(secs));
            waiting.push_back(std::move(then));
        },
        [&](bool startup) { steps.push_back(startup ? "start-up check" : "check"); },
    });
    // Nothing runs before the first wait is over.
    EXPECT_EQ(steps, std::vector<std::string>{"sleep 2"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(waiting.size(), 1u);  // one wait at a time
        auto then = std::move(waiting.front());
        waiting.pop_front();
        then();
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"sleep 2", "start-up check", "sleep 300", "check",
                                               "sleep 300", "check", "sleep 300"}));
}

TEST(SleepSecs, GoesOnOnAWorkerAfterTheWait) {
    platform::Runtime runtime;
    std::promise<std::chrono::steady_clock::time_point> done;
    const auto start = std::chrono::steady_clock::now();
    sleep_secs(runtime, 1, [&] { done.set_value(std::chrono::steady_clock::now()); });
    auto finished = done.get_future();
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
    EXPECT_GE(finished.get() - start, 1s);
}

TEST(SleepSecs, ALongWaitDoesNotHoldUpTheRuntimesEnd) {
    std::atomic<bool> went_on{false};
    const auto start = std::chrono::steady_clock::now();
    {
        platform::Runtime runtime;
        sleep_secs(runtime, 300, [&] { went_on = true; });
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(went_on.load());
}

}  // namespace
