#pragma once
// Grips along the edges and corners of a frameless window that start a
// resize through the window manager. The content keeps every press elsewhere.

#include <gtk/gtk.h>

namespace platform::gtk {

// Puts `content` under a layer of thin grips and returns the container to add
// to `window` in its place. The grips go away while the window is maximised.
GtkWidget* with_resize_edges(GtkWindow* window, GtkWidget* content);

}  // namespace platform::gtk
