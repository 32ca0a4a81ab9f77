/*
 * Tests the update triggers. update_check_loop's order of sleeps and checks is driven through
 * injected coroutines, and sleep_secs runs on a platform::Runtime. The last two tests fill the
 * runtime with work that does not finish on its own: prints that nobody completes, and downloads
 * held on a promise. They show the periodic check and the page's commands still go ahead
 * meanwhile.
 */
#include "update/update_triggers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "commands/handler.h"
#include "commands/print_silent.h"
#include "platform/runtime.h"
#include "platform/testing/fake_app.h"
#include "update/pending_update.h"

using namespace std::chrono_literals;
using platform::testing::FakeApp;

namespace {

// Only signals that the page got an answer, resolved or rejected alike; a second answer would make
// set_value throw std::future_error.
class PageAnswer : public platform::Responder {
public:
    std::promise<void> answered;
    void resolve(nlohmann::json) override { answered.set_value(); }
    void reject(std::string) override { answered.set_value(); }
};

TEST(UpdateCheckLoop, WaitsTwoSecondsThenChecksEvery300SecondsAfterEachCheck) {
    std::vector<std::string> steps;
    asio::io_context context;
    // Each step is a suspension; the loop is stopped after its seventh.
    auto step = [&](std::string what) -> asio::awaitable<void> {
        steps.push_back(std::move(what));
        // Stopping the context on the seventh step ends run() with the loop suspended, so the list
        // holds exactly seven entries.
        if (steps.size() == 7) context.stop();
        // Posting makes each step a real suspension, so the loop goes back through the context
        // between steps.
        co_await asio::post(context, asio::use_awaitable);
    };
    asio::co_spawn(context,
                   update_check_loop({
                       [&](uint64_t secs) { return step("sleep " + std::to_string(secs)); },
                       [&](bool startup) { return step(startup ? "start-up check" : "check"); },
                   }),
                   asio::detached);
    context.run();
    // One 2-second sleep, the start-up check, then 300-second sleeps alternating with ordinary
    // checks.
    EXPECT_EQ(steps, (std::vector<std::string>{"sleep 2", "start-up check", "sleep 300", "check",
                                               "sleep 300", "check", "sleep 300"}));
}

TEST(SleepSecs, GoesOnAfterTheWait) {
    platform::Runtime runtime;
    const auto start = std::chrono::steady_clock::now();
    auto done = asio::co_spawn(runtime.workers(), sleep_secs(1), asio::use_future);
    // Waits at most 10 seconds, so a hang fails the test instead of blocking it.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
}

TEST(SleepSecs, ALongWaitDoesNotHoldUpTheRuntimesEnd) {
    std::atomic<bool> went_on{false};
    const auto start = std::chrono::steady_clock::now();
    auto wait_then = [&]() -> asio::awaitable<void> {
        co_await sleep_secs(300);
        went_on = true;
    };
    {
        platform::Runtime runtime;
        runtime.spawn(wait_then());
        // Gives the coroutine time to reach its 300-second wait before the runtime is destroyed at
        // the end of the block.
        std::this_thread::sleep_for(50ms);
    }
    // Destroying the runtime must not wait out the timer: the block ends well within 10 seconds
    // and the code after the sleep never runs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(went_on.load());
}

// Prints that the spooler never answers wait their minute meanwhile.
TEST(UpdateCheckLoop, KeepsItsRhythmWhilePrintsWait) {
    FakeApp app;
    app.state().manage(std::make_shared<PendingUpdate>());
    auto window = app.add_window("main");
    std::atomic<int> answered{0};
    for (int i = 0; i < 20; ++i) {
        // Twenty prints whose callbacks only count answers; nothing completes them in this test.
        print_silent(window, 210, 297, 10, [&answered](const platform::Status&) { ++answered; });
    }
    ASSERT_TRUE(window->web_view->run_queued(20));

    spawn_update_check_loop(app);
    // Polls up to 2000 times 10 ms for the first check, which the loop makes after its 2-second
    // sleep.
    for (int i = 0; i < 2000 && app.fake_updater.check_calls.load() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // The single check happened while all twenty prints were still unanswered.
    EXPECT_EQ(app.fake_updater.check_calls.load(), 1) << "the first check waited for the prints";
    EXPECT_EQ(answered.load(), 0);
}

// A slow package download and focus checks meanwhile: the page's
// asynchronous commands still start at once.
TEST(UpdateCheckOnFocus, DownloadsThatTakeLongLeaveThePageCommandsAnswered) {
    FakeApp app;
    app.state().manage(std::make_shared<PendingUpdate>());
    platform::Update update;
    update.version = "1.6.0";
    app.fake_updater.check_answer = std::optional<platform::Update>(update);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every download blocks on the shared future until release is set at the end of the test.
    app.fake_updater.during_download = [released] { released.wait(); };
    // More focus checks than hardware threads, each of them held inside its download.
    const int checks = static_cast<int>(std::thread::hardware_concurrency()) + 2;
    for (int i = 0; i < checks; ++i) spawn_update_check_on_focus(app);
    // Waits up to 10 seconds until at least one download has started and is held.
    for (int i = 0; i < 1000 && app.fake_updater.download_calls.load() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }

    auto window = app.add_window("main");
    auto responder = std::make_shared<PageAnswer>();
    // The command name, its JSON arguments, window, app and responder; handle_invoke must accept
    // the command.
    ASSERT_TRUE(handle_invoke({"print_silent",
                               nlohmann::json{{"widthMm", 80}, {"heightMm", 200}, {"marginMm", 3}},
                               window, &app, responder}));
    // The print must reach the web view within 10 seconds even though the held downloads are still
    // running.
    const bool handed_over = window->web_view->run_queued(1, 10s);
    EXPECT_TRUE(handed_over) << "the command did not start";
    if (handed_over) {
        // Completing the print with a default Status must answer the responder.
        window->web_view->prints.at(0).done(platform::Status());
        EXPECT_TRUE(responder->answered.get_future().wait_for(10s) == std::future_status::ready);
    }
    // Releases the held downloads so their threads can finish.
    release.set_value();
}

}  // namespace
