#pragma once
// The notification-area icon: the way back to the hidden window and the
// normal way out of the program.

#include <memory>

#include "platform/app.h"
#include "platform/result.h"
#include "platform/tray.h"

inline constexpr const char* kTrayIconId = "main";
inline constexpr const char* kTrayTooltip = "Norvel";
inline constexpr const char* kTrayOpenId = "open";
inline constexpr const char* kTrayStartupId = "startup";
inline constexpr const char* kTrayQuitId = "quit";

// The builder of the icon "main" with the platform's defaults.
platform::TrayIconBuilder main_tray_builder();

// Makes the menu (open, startup checked by the autostart state, quit) and
// builds the icon with both handlers; any failure is the setup step's.
platform::Status build_main_tray(platform::App& app);

void on_tray_menu_event(const std::shared_ptr<platform::CheckMenuItem>& startup, platform::App& app,
                        const platform::MenuEvent& event);

// Only the left button's release over the icon shows the window.
void on_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);
