/*
 * Saving comes first, before app.exit(0) is requested.
 */
#include "shell/quit.h"

#include "shell/main_window.h"
#include "shell/window_state.h"

void save_state_and_quit(platform::App& app) {
    if (auto window = find_main_window(app)) save_window_state(*window);
    app.exit(0);
}
