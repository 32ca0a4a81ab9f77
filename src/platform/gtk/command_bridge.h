#pragma once
// The native side of the page command bridge: pages POST their calls to the
// bridge scheme (platform/bridge.h); the engine's Origin header says who calls.

#include <webkit2/webkit2.h>

namespace platform::gtk {

class BackendApp;

void register_command_bridge(WebKitWebContext* context, BackendApp& app);

}  // namespace platform::gtk
