// The smallest program that does the desktop program's job on the same engine:
// one GtkWindow with one WebKitWebView that loads one address. With --scheme
// it also registers a secure, CORS-enabled custom scheme "bare" that answers
// every request at once with "null", the floor for a page-to-native call.
//
// Prints "first-frame <ns>" when the window is first drawn and
// "load-finished <url> <ns>" for each finished load (CLOCK_MONOTONIC), then
// runs until it is killed, so that its memory can be read after the load.

#include <gtk/gtk.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

gboolean on_first_draw(GtkWidget* window, cairo_t*, gpointer) {
    std::printf("first-frame %lld\n", monotonic_ns());
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_draw),
                                         nullptr);
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("load-finished %s %lld\n", webkit_web_view_get_uri(view), monotonic_ns());
    std::fflush(stdout);
}

void answer_at_once(WebKitURISchemeRequest* request, gpointer) {
    static const char kBody[] = "null";
    GInputStream* stream = g_memory_input_stream_new_from_data(kBody, 4, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 4);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", "application/json");
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    bool scheme = argc == 3 && std::strcmp(argv[1], "--scheme") == 0;
    if (argc != 2 && !scheme) {
        std::fprintf(stderr, "usage: %s [--scheme] URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    if (scheme) {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, "bare", answer_at_once, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "draw", G_CALLBACK(on_first_draw), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[argc - 1]);
    gtk_widget_show_all(window);
    gtk_main();
}
