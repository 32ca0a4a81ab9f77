/*
 * Wraps window content in a GtkOverlay whose extra children are invisible event boxes along the
 * four edges and four corners, and a left press on one asks the window manager to resize from that
 * edge or corner. Each box carries its index into kGrips as object data, so the press and realize
 * handlers find its edge and cursor without user data. A second data key marks the boxes so that
 * state_changed hides them all while the window is maximised or fullscreen, and shows them again
 * afterwards. With a buttons corner, the north-east grip is left out and margins shorten the top
 * and right edges.
 */
#include "platform/gtk/resize_edges.h"

#include <array>

namespace platform::gtk {

namespace {

// Edge grips are this thick across the edge; corner grips are squares of kCorner, so a corner
// reaches 9 pixels past the 5-pixel edge strips on both sides.
constexpr int kBorder = 5;   // logical pixels along each edge
constexpr int kCorner = 14;  // logical pixels a corner reaches along its two sides

// FILL on an axis makes the box span that axis; START or END pins it to that side, so a grip
// pinned on both axes sits in a corner.
struct Grip {
    GdkWindowEdge edge;
    GtkAlign halign;
    GtkAlign valign;
    const char* cursor;
};

// Edges first: the corners, added later, lie above them.
constexpr std::array kGrips{
    Grip{GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    Grip{GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    Grip{GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    Grip{GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    Grip{GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    Grip{GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    Grip{GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    Grip{GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
};

// Corners are the only entries pinned on both axes; each edge fills one of them.
bool is_corner(const Grip& grip) {
    return grip.halign != GTK_ALIGN_FILL && grip.valign != GTK_ALIGN_FILL;
}

// The index is the one make_grip stored under this key, so it is always within kGrips.
const Grip& grip_of(GtkWidget* box) {
    const auto index = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(box), "norvel-grip"));
    return kGrips[index];
}

// Only a single press of button 1 starts a resize; other buttons and the double or triple press
// events return FALSE and go on to other handlers.
gboolean press(GtkWidget* box, GdkEventButton* event, gpointer) {
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(box));
    // A maximised window takes the press but does not resize.
    if (gtk_window_is_maximized(window)) return TRUE;
    // The root coordinates and the event time tie the window manager's drag to this very press.
    gtk_window_begin_resize_drag(window, grip_of(box).edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                 event->time);
    return TRUE;
}

// The grip's own window (the overlay gives each child one) shows its cursor.
void realize(GtkWidget* box, gpointer) {
    // If either the GdkWindow or the named cursor is missing, the grip keeps the default cursor.
    GdkWindow* window = gtk_widget_get_window(box);
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(box), grip_of(box).cursor);
    if (!window || !cursor) return;
    gdk_window_set_cursor(window, cursor);
    g_object_unref(cursor);
}

// Maximised and fullscreen states both count; only children carrying the grip marker are touched,
// so the content stays shown.
gboolean state_changed(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
    const bool maximized =
        (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* child = children; child; child = child->next) {
        auto* widget = GTK_WIDGET(child->data);
        if (g_object_get_data(G_OBJECT(widget), "norvel-grip-box")) {
            gtk_widget_set_visible(widget, !maximized);
        }
    }
    g_list_free(children);
    // FALSE lets other window-state-event handlers run too.
    return FALSE;
}

GtkWidget* make_grip(std::size_t index, ButtonsCorner corner) {
    const Grip& grip = kGrips[index];
    GtkWidget* box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_widget_set_halign(box, grip.halign);
    gtk_widget_set_valign(box, grip.valign);
    const int across = is_corner(grip) ? kCorner : kBorder;
    // -1 leaves the filled axis at its natural size: the north edge asks for -1 by 5, and the
    // north-west corner asks for 14 by 14.
    gtk_widget_set_size_request(box, grip.halign == GTK_ALIGN_FILL ? -1 : across,
                                grip.valign == GTK_ALIGN_FILL ? -1 : across);
    // The top edge stops short of the buttons, the right edge starts below them.
    if (grip.edge == GDK_WINDOW_EDGE_NORTH) gtk_widget_set_margin_end(box, corner.width);
    // With a corner of {40, 30}, the top edge ends 40 pixels before the right side and the east
    // edge starts 30 pixels down.
    if (grip.edge == GDK_WINDOW_EDGE_EAST) gtk_widget_set_margin_top(box, corner.height);
    g_object_set_data(G_OBJECT(box), "norvel-grip", GUINT_TO_POINTER(index));
    g_object_set_data(G_OBJECT(box), "norvel-grip-box", GINT_TO_POINTER(1));
    g_signal_connect(box, "button-press-event", G_CALLBACK(press), nullptr);
    g_signal_connect(box, "realize", G_CALLBACK(realize), nullptr);
    return box;
}

}  // namespace

// A corner counts only when both sides are positive: {0, 30} keeps all eight grips and passes a
// zero corner, so no margins are set.
GtkWidget* with_resize_edges(GtkWindow* window, GtkWidget* content, ButtonsCorner corner) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), content);
    const bool buttons = corner.width > 0 && corner.height > 0;
    for (std::size_t i = 0; i < kGrips.size(); ++i) {
        if (buttons && kGrips[i].edge == GDK_WINDOW_EDGE_NORTH_EAST) continue;
        GtkWidget* box = make_grip(i, buttons ? corner : ButtonsCorner{});
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
        gtk_widget_show(box);
    }
    // The connection carries the overlay as data and is tied to its lifetime, so it cannot reach a
    // destroyed overlay.
    g_signal_connect_object(window, "window-state-event", G_CALLBACK(state_changed), overlay,
                            static_cast<GConnectFlags>(0));
    gtk_widget_show(overlay);
    return overlay;
}

}  // namespace platform::gtk
