/*
 * Each command looks up the main window through main_window, stops with its error when there is
 * none, and forwards to one window operation.
 */
#include "commands/window_commands.h"

#include "shell/main_window.h"
#include "shell/window_state.h"

platform::Status window_drag(platform::App& app) {
    auto window = main_window(app);
    if (!window) return window.error();
    return (*window)->start_dragging();
}

platform::Status window_minimize(platform::App& app) {
    auto window = main_window(app);
    if (!window) return window.error();
    return (*window)->minimize();
}

platform::Status window_close(platform::App& app) {
    auto window = main_window(app);
    if (!window) return window.error();
    // The window's state is saved before it is hidden; close only hides the window and does not
    // destroy it.
    save_window_state(**window);
    return (*window)->hide();
}

platform::Result<bool> window_is_maximized(platform::App& app) {
    auto window = main_window(app);
    if (!window) return window.error();
    return (*window)->is_maximized();
}

platform::Result<bool> window_toggle_maximize(platform::App& app) {
    auto window = main_window(app);
    if (!window) return window.error();
    auto maximized = (*window)->is_maximized();
    if (!maximized) return maximized.error();
    // The state read before the change decides the answer; asking again
    // could race the window manager, which applies the change later.
    const bool was_maximized = *maximized;
    platform::Status changed = was_maximized ? (*window)->unmaximize() : (*window)->maximize();
    if (!changed) return changed.error();
    // Example: a window read as not maximized is asked to maximize and the answer is true, the
    // state it is heading to.
    return !was_maximized;
}
