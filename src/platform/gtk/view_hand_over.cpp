/*
 * Swaps a window's web view for a new one. make_hidden_view makes a sibling view sharing the
 * current view's context, content manager and settings, and starts it on about:blank.
 * replace_location sends that view on to its target. show_in_place_of puts it into the overlay and
 * destroys the old view. The caller's single reference from make_hidden_view is dropped by
 * show_in_place_of once the overlay holds the view.
 */
#include "platform/gtk/view_hand_over.h"

namespace platform::gtk {

WebKitWebView* make_hidden_view(WebKitWebView* current) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(current),
        "user-content-manager", webkit_web_view_get_user_content_manager(current), "settings",
        webkit_web_view_get_settings(current), nullptr));
    // This makes the floating reference the caller's own, since the view is in no container yet.
    g_object_ref_sink(view);
    GdkRGBA background{};
    // The background is copied from the current view, so the new view paints in the same colour.
    webkit_web_view_get_background_color(current, &background);
    webkit_web_view_set_background_color(view, &background);
    webkit_web_view_load_uri(view, "about:blank");
    return view;
}

void replace_location(WebKitWebView* view, const std::string& url) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The URL goes in as an argument, not into the script text, so quotes or other characters in
    // it cannot change the script.
    g_variant_dict_insert(&arguments, "url", "s", url.c_str());
    webkit_web_view_call_async_javascript_function(view, "location.replace(url);", -1,
                                                   g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void show_in_place_of(GtkOverlay* stack, WebKitWebView* current, WebKitWebView* next) {
    GtkWidget* widget = GTK_WIDGET(next);
    // The focus is read before current is destroyed, since it is lost then.
    const bool focused = gtk_widget_has_focus(GTK_WIDGET(current));
    gtk_overlay_add_overlay(stack, widget);
    // The overlay now holds its own reference, so the caller's reference is released here.
    g_object_unref(next);
    gtk_widget_show(widget);
    gtk_widget_destroy(GTK_WIDGET(current));
    if (focused) gtk_widget_grab_focus(widget);
}

}  // namespace platform::gtk
