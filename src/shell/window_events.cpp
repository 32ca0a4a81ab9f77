/*
 * Handles the main window's events. Moves and resizes write the placement at most once per
 * wall-clock second, and a deferred save covers the rest. A focus gain starts an update check when
 * at least a minute has passed since the last one. A close request saves the placement and hides
 * the window. The per-second stamp is last_state_save_second, and the pending flag save_due is
 * shared with each deferred save, which drops its write once an immediate save has cleared that
 * flag.
 */
#include "shell/window_events.h"

#include <type_traits>

#include <asio/awaitable.hpp>

#include "shell/window_state.h"
#include "update/clock.h"
#include "update/update_triggers.h"

std::atomic<uint64_t> last_state_save_second{0};

namespace {

constexpr uint64_t kFocusCheckInterval = 60;

void save_when_due(const std::shared_ptr<platform::Window>& window, platform::App& app,
                   const std::shared_ptr<bool>& due, SecondsClock now);

// Waits a second, then saves inside with_web_view's callback. A window that is gone or a flag
// already cleared ends it; if a save already happened in this very second, it waits another second
// instead.
asio::awaitable<void> save_after_a_second(std::weak_ptr<platform::Window> weak, platform::App* app,
                                          std::shared_ptr<bool> due, SecondsClock now) {
    co_await sleep_secs(1);
    auto target = weak.lock();
    if (!target) co_return;
    (void)target->with_web_view([app, weak, due, now](platform::WebView&) {
        auto shown = weak.lock();
        if (!shown || !*due) return;
        const uint64_t second = now();
        if (last_state_save_second.exchange(second) == second) {
            save_when_due(shown, *app, due, now);
            return;
        }
        *due = false;
        save_window_state(*shown);
    });
}

// The once-per-second rule would leave the last moves of a second unsaved
// until the next one: a save follows in a later second that has had none.
void save_when_due(const std::shared_ptr<platform::Window>& window, platform::App& app,
                   const std::shared_ptr<bool>& due, SecondsClock now) {
    app.runtime().spawn(save_after_a_second(window, &app, due, now));
}

}  // namespace

void on_main_window_event(MainWindowEventState& state, platform::WindowEvent& event,
                          SecondsClock now) {
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, platform::window_event::Resized> ||
                          std::is_same_v<E, platform::window_event::Moved>) {
                uint64_t second = now();
                // Example: three moves in second 100. The first saves at once. The second sets
                // save_due and spawns one deferred save. The third finds the save already due and
                // spawns nothing.
                if (last_state_save_second.exchange(second) != second) {
                    *state.save_due = false;
                    save_window_state(*state.window_for_saves);
                } else if (!*state.save_due) {
                    *state.save_due = true;
                    save_when_due(state.window_for_saves, *state.app, state.save_due, now);
                }
            } else if constexpr (std::is_same_v<E, platform::window_event::Focused>) {
                if (!e.gained) return;
                uint64_t last = last_update_check.load(std::memory_order_relaxed);
                uint64_t current = now();
                // A clock that reads earlier than the stamp gives 0, so no check runs until the
                // clock catches up.
                uint64_t elapsed = current > last ? current - last : 0;
                if (elapsed >= kFocusCheckInterval) spawn_update_check_on_focus(*state.app);
            } else if constexpr (std::is_same_v<E, platform::window_event::CloseRequested>) {
                // The window is only hidden, never closed, and its placement is saved before it is
                // hidden.
                e.prevent_close();
                save_window_state(*state.window_for_close);
                (void)state.window_for_close->hide();
            }
        },
        event);
}

void register_main_window_events(platform::App& app,
                                 const std::shared_ptr<platform::Window>& window) {
    auto state = std::make_shared<MainWindowEventState>(MainWindowEventState{window, window, &app});
    // The window owns its handler, and the handler holds the window: both live
    // as long as the process, since the main window is never destroyed.
    window->on_window_event([state](platform::WindowEvent& event) {
        on_main_window_event(*state, event, unix_now_secs);
    });
}
