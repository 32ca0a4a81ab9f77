#pragma once
// The one window of the program, labelled "main", and the helpers around it.

#include <memory>
#include <utility>

#include "platform/app.h"
#include "platform/geometry.h"
#include "platform/result.h"

inline constexpr const char* kMainWindowLabel = "main";

// The loader page's background (#0a0e18), painted from the window's first frame.
inline constexpr platform::Rgb kLoaderBackground{0x0a, 0x0e, 0x18};

// The title bar's three 46-pixel buttons across its 32-pixel height, at the
// window's top-right corner (scripts/title_bar.js).
inline constexpr std::pair<double, double> kTitleBarButtons{3 * 46, 32};

std::shared_ptr<platform::Window> find_main_window(platform::App& app);

// The main window, or "Pencere bulunamadı.".
platform::Result<std::shared_ptr<platform::Window>> main_window(platform::App& app);

// Show, un-minimise and focus it; errors are dropped; no window: nothing.
void show_main_window(platform::App& app);
