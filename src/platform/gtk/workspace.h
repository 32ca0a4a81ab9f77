#pragma once
// Workspaces on X11. Xlib's macros (Status, Bool, None) stay in the .cpp.

#include <gtk/gtk.h>

namespace platform::gtk {

// Puts a mapped toplevel on the user's current workspace. Nothing for a
// window on every workspace, or on another display server.
void move_to_current_workspace(GtkWidget* window);

}  // namespace platform::gtk
