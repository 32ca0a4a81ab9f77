#pragma once
// Grips along the edges and corners of a frameless window that start a
// resize through the window manager. The content keeps every press elsewhere.

#include <gtk/gtk.h>

namespace platform::gtk {

// The top-right area left to the page's own window buttons, logical pixels.
struct ButtonsCorner {
    int width = 0;
    int height = 0;
};

// Puts `content` under a layer of thin grips and returns the container to add
// to `window` in its place. The grips go away while the window is maximised;
// none lies over `corner`.
GtkWidget* with_resize_edges(GtkWindow* window, GtkWidget* content, ButtonsCorner corner);

}  // namespace platform::gtk
