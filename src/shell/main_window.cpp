/*
 * Wraps the app's lookup of the window labelled kMainWindowLabel three ways: as a nullable
 * pointer, as a Result carrying an error, and as show-and-focus.
 */
#include "shell/main_window.h"

std::shared_ptr<platform::Window> find_main_window(platform::App& app) {
    return app.get_window(kMainWindowLabel);
}

platform::Result<std::shared_ptr<platform::Window>> main_window(platform::App& app) {
    if (auto window = find_main_window(app)) return window;
    return platform::Error{"Pencere bulunamadı."};
}

void show_main_window(platform::App& app) {
    auto window = find_main_window(app);
    if (!window) return;
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
}
