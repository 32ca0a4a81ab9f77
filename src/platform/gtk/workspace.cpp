/*
 * Moves a mapped GTK toplevel onto the current X11 desktop; unmapped windows and other display
 * backends are left alone.
 */
#include "platform/gtk/workspace.h"

#include <gdk/gdkx.h>

namespace platform::gtk {

void move_to_current_workspace(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gtk_widget_get_mapped(window) || !GDK_IS_X11_WINDOW(gdk_window)) return;
    gdk_x11_window_move_to_current_desktop(gdk_window);
}

}  // namespace platform::gtk
