#pragma once
// The native side of the page command bridge: pages POST their calls to the
// "ipc" scheme; the engine's Origin header says who calls.

#include <webkit2/webkit2.h>

namespace platform::gtk {

class BackendApp;

inline constexpr const char* kBridgeScheme = "ipc";

void register_command_bridge(WebKitWebContext* context, BackendApp& app);

}  // namespace platform::gtk
