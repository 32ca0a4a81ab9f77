/*
 * Sends tray menu choices, matched by item id, and tray icon clicks to the window, autostart and
 * quit actions; unknown ids and other icon events do nothing.
 */
#include <variant>

#include "shell/main_window.h"
#include "shell/quit.h"
#include "shell/tray.h"

namespace {

// The menu's own flip of the mark is overruled: the mark shows what the
// component reports after the switch.
void switch_autostart(platform::CheckMenuItem& startup, platform::App& app) {
    auto& autostart = app.autostart();
    // Each step's failure is swallowed: the final query alone decides the mark, and a state that
    // cannot be read shows unchecked.
    if (autostart.is_enabled().value_or(false)) {
        (void)autostart.disable();
    } else {
        (void)autostart.enable();
    }
    (void)startup.set_checked(autostart.is_enabled().value_or(false));
}

}  // namespace

void on_tray_menu_event(const std::shared_ptr<platform::CheckMenuItem>& startup, platform::App& app,
                        const platform::MenuEvent& event) {
    if (event.id == kTrayOpenId) {
        show_main_window(app);
    } else if (event.id == kTrayStartupId) {
        switch_autostart(*startup, app);
    } else if (event.id == kTrayQuitId) {
        save_state_and_quit(app);
    }
}

void on_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event) {
    // A click is one alternative of the event variant; get_if yields null for every other kind.
    const auto* click = std::get_if<platform::tray_event::Click>(&event);
    if (click && click->button == platform::MouseButton::left &&
        click->state == platform::MouseButtonState::up) {
        show_main_window(app);
    }
}
