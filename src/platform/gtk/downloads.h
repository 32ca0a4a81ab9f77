#pragma once
// Downloads that pages start: saved in the user's download folder under a
// free name, written through a hidden temporary file, and announced with a
// desktop notification when done or failed.

#include <webkit2/webkit2.h>

namespace platform::gtk {

class BackendApp;

// Handles every download of the web context; `app` must outlive it and has
// the notification component registered.
void handle_downloads(WebKitWebContext* web_context, BackendApp& app);

}  // namespace platform::gtk
