#pragma once
// The main window's placement across restarts, kept in "pencere.json" in the
// application data folder. Every failure here is silent.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/window.h"

// Geometry of the window in its normal state, physical pixels: the outer
// position and the inner size.
struct WindowState {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

inline constexpr const char* kWindowStateFileName = "pencere.json";

// Strict: the object or five-element array form with integers in range and
// nothing else around it. Keys other than the five may hold any JSON value,
// nested to any depth. No defaults, no partial results.
platform::Result<WindowState> parse_window_state(std::string_view text);

// Compact JSON: {"x":..,"y":..,"width":..,"height":..,"maximized":..}.
std::string window_state_json(const WindowState& state);

// Stores the window's normal geometry and its maximized flag. While the
// window is maximized, minimized or smaller than 400 x 300, the stored
// geometry is kept and only the flag changes.
void save_window_state(platform::Window& main_window);

// Puts a freshly created window back where it was saved, if that place still
// lies on a monitor, and maximizes it when it was saved maximized.
void restore_window_state(platform::Window& window);
