#pragma once
// The browser switches of a window that the engine has a counterpart for.

#include <webkit2/webkit2.h>

#include <string_view>

namespace platform::gtk {

// Turns off the engine features that the known switches in `args` (separated
// by white space) ask to be off. Switches without a counterpart are left alone.
void apply_browser_switches(WebKitSettings* settings, std::string_view args);

}  // namespace platform::gtk
