#pragma once
// The one-time initialisation of the running application, run when the event
// loop is first ready.

#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/result.h"

inline constexpr const char* kFirstRunMarker = "ilk-acilis";
inline constexpr const char* kFirstRunContent = "norvel";
inline constexpr const char* kHiddenStartFlag = "--gizli";

// The marker counts as written when its text, trimmed of Unicode white space,
// is exactly "norvel".
bool first_run_marker_written(std::string_view marker_text);

bool hidden_start_requested(const std::vector<std::string>& args);

// The main window's creation settings: created hidden, shown once placed.
platform::WindowConfig main_window_config(platform::App& app);

platform::Status setup_app(platform::App& app);
