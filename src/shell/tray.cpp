/*
 * Builds the notification-area icon, its three-entry menu and its two event handlers, and hands
 * all of them to the application in one build call. The startup entry's first mark comes from the
 * autostart state read here.
 */
#include "shell/tray.h"

#include <utility>

namespace {

// An autostart state that cannot be read counts as off.
bool autostart_enabled(platform::App& app) { return app.autostart().is_enabled().value_or(false); }

}  // namespace

platform::TrayIconBuilder main_tray_builder() { return platform::TrayIconBuilder(kTrayIconId); }

platform::Status build_main_tray(platform::App& app) {
    platform::MenuItemConfig open{kTrayOpenId, "Norvel'yu aç", true};
    const bool startup_on = autostart_enabled(app);
    auto startup =
        app.create_check_menu_item({kTrayStartupId, "Windows açılınca başlat", true}, startup_on);
    // A failed check item ends the build before any icon exists.
    if (!startup) return startup.error();
    platform::MenuItemConfig quit{kTrayQuitId, "Çıkış", true};
    platform::Menu menu{{std::move(open), *startup, std::move(quit)}};

    platform::TrayIconBuilder builder = main_tray_builder();
    builder.tooltip = kTrayTooltip;
    builder.menu = std::move(menu);
    builder.menu_on_left_click = false;
    // The handler keeps its own shared pointer to the startup item, so later switches can reset
    // that item's mark.
    builder.on_menu_event = [startup = *startup](platform::App& a, const platform::MenuEvent& e) {
        on_tray_menu_event(startup, a, e);
    };
    builder.on_tray_icon_event = on_tray_icon_event;
    if (const auto& icon = app.context().default_window_icon) builder.icon = *icon;
    return app.build_tray_icon(std::move(builder));
}
