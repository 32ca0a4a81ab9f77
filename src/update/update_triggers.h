#pragma once
// What starts update checks: the loop the setup step spawns (2 s after the
// start, then 300 s after each check ends) and a focus of the main window.

#include <cstdint>
#include <functional>

#include "platform/app.h"
#include "platform/runtime.h"

inline constexpr uint64_t kFirstCheckDelay = 2;
inline constexpr uint64_t kCheckInterval = 300;

// A sleep of `secs` on the runtime's pool for blocking work; `then` runs on
// the workers when it is over. A job the runtime drops unrun counts as a
// finished wait all the same.
void sleep_secs(platform::Runtime& runtime, uint64_t secs, std::function<void()> then);

// The loop's two steps; tests hand in their own.
struct LoopSteps {
    std::function<void(uint64_t secs, std::function<void()> then)> sleep;
    std::function<void(bool is_startup_check)> check;
};

// Wait 2 s, the start-up check, then for ever: wait 300 s, a check. Each wait
// starts when the check before it has ended.
void update_check_loop(const LoopSteps& steps);

// Detached tasks on the application's runtime; nothing awaits them.
void spawn_update_check_loop(platform::App& app);
void spawn_update_check_on_focus(platform::App& app);
