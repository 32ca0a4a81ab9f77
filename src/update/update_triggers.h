#pragma once
// What starts update checks: the loop the setup step spawns (2 s after the
// start, then 300 s after each check ends) and a focus of the main window.

#include <cstdint>
#include <functional>

#include <asio/awaitable.hpp>

#include "platform/app.h"
#include "platform/runtime.h"

inline constexpr uint64_t kFirstCheckDelay = 2;
inline constexpr uint64_t kCheckInterval = 300;

// A wait of `secs` on a timer of the awaiting task's runtime: it holds no
// thread. A wait dropped with its runtime never ends.
asio::awaitable<void> sleep_secs(uint64_t secs);

// The loop's two steps; tests hand in their own.
struct LoopSteps {
    std::function<asio::awaitable<void>(uint64_t secs)> sleep;
    std::function<asio::awaitable<void>(bool is_startup_check)> check;
};

// Wait 2 s, the start-up check, then for ever: wait 300 s, a check. Each wait
// starts when the check before it has ended.
asio::awaitable<void> update_check_loop(LoopSteps steps);

// Detached tasks on the application's runtime; nothing awaits them.
void spawn_update_check_loop(platform::App& app);
void spawn_update_check_on_focus(platform::App& app);
