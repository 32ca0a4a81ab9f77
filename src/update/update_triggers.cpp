/*
 * Starts update checks as detached tasks on the runtime. One is a loop with a start-up check and
 * then periodic ones; the other is a single check per focus. They use sleep_secs for the waits and
 * run_update_check with the wall clock.
 */
#include "update/update_triggers.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "update/clock.h"
#include "update/update_check.h"

asio::awaitable<void> sleep_secs(uint64_t secs) {
    using Duration = asio::steady_timer::duration;
    // Caps the wait at the timer's longest duration in whole seconds, so a huge secs cannot
    // overflow the conversion.
    constexpr auto kLongest = std::chrono::duration_cast<std::chrono::seconds>(Duration::max());
    const auto length = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
        std::min<uint64_t>(secs, static_cast<uint64_t>(kLongest.count()))));
    asio::steady_timer timer(co_await asio::this_coro::executor, length);
    asio::error_code ignored;
    // Any error of the wait, such as a cancel, is dropped, and the sleep simply returns.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> update_check_loop(LoopSteps steps) {
    co_await steps.sleep(kFirstCheckDelay);
    co_await steps.check(true);
    for (;;) {
        co_await steps.sleep(kCheckInterval);
        co_await steps.check(false);
    }
}

void spawn_update_check_loop(platform::App& app) {
    app.runtime().spawn(update_check_loop({
        [](uint64_t secs) { return sleep_secs(secs); },
        [&app](bool is_startup_check) {
            return run_update_check(app, is_startup_check, unix_now_secs);
        },
    }));
}

void spawn_update_check_on_focus(platform::App& app) {
    app.runtime().spawn(run_update_check(app, false, unix_now_secs));
}
