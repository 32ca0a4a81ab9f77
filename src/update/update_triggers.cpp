#include "update/update_triggers.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <utility>

#include "update/clock.h"
#include "update/update_check.h"

namespace {

// Hands `then` to the workers once, when the wait is over or its job is
// dropped without running.
class WaitEnd {
public:
    WaitEnd(platform::Runtime& runtime, std::function<void()> then)
        : runtime_(runtime), then_(std::move(then)) {}
    WaitEnd(const WaitEnd&) = delete;
    WaitEnd& operator=(const WaitEnd&) = delete;
    ~WaitEnd() { runtime_.spawn(std::move(then_)); }

private:
    platform::Runtime& runtime_;
    std::function<void()> then_;
};

using Rep = std::chrono::seconds::rep;

void loop_from(const std::shared_ptr<const LoopSteps>& steps, uint64_t wait, bool startup) {
    steps->sleep(wait, [steps, startup] {
        steps->check(startup);
        loop_from(steps, kCheckInterval, false);
    });
}

}  // namespace

void sleep_secs(platform::Runtime& runtime, uint64_t secs, std::function<void()> then) {
    const auto length = std::chrono::seconds(
        static_cast<Rep>(std::min<uint64_t>(secs, std::numeric_limits<Rep>::max())));
    auto end = std::make_shared<WaitEnd>(runtime, std::move(then));
    runtime.spawn_blocking([&runtime, length, end] { runtime.sleep(length); });
}

void update_check_loop(const LoopSteps& steps) {
    loop_from(std::make_shared<const LoopSteps>(steps), kFirstCheckDelay, true);
}

void spawn_update_check_loop(platform::App& app) {
    app.runtime().spawn([&app] {
        update_check_loop({
            [&app](uint64_t secs, std::function<void()> then) {
                sleep_secs(app.runtime(), secs, std::move(then));
            },
            [&app](bool is_startup_check) {
                run_update_check(app, is_startup_check, unix_now_secs);
            },
        });
    });
}

void spawn_update_check_on_focus(platform::App& app) {
    app.runtime().spawn([&app] { run_update_check(app, false, unix_now_secs); });
}
