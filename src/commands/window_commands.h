#pragma once
// The page's window controls. Each acts on the main window, whichever page
// calls, and fails with "Pencere bulunamadı." when there is none.

#include "platform/app.h"
#include "platform/result.h"

platform::Status window_drag(platform::App& app);
platform::Status window_minimize(platform::App& app);
// Saves the placement, then only hides: the program lives on in the tray.
platform::Status window_close(platform::App& app);
platform::Result<bool> window_is_maximized(platform::App& app);
// Answers the new state: true after maximizing, false after restoring.
platform::Result<bool> window_toggle_maximize(platform::App& app);
