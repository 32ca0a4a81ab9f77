// Start-up benchmark: the real program, told of its first drawn frame and of
// every finished page load. Prints "first-frame <monotonic ns>" and one line
// per load, "load-finished <url> <monotonic ns>", and then runs on
// as the program does, so that its memory can be read after the load.
// bench/run_side_by_side.py starts it and turns the lines into figures.

#include <gtk/gtk.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "app/app_main.h"
#include "platform/builder.h"
#include "platform/window.h"

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

gboolean on_first_draw(GtkWidget* window, cairo_t*, gpointer) {
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_draw),
                                         nullptr);
    if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_TOPLEVEL) return FALSE;
    std::printf("first-frame %lld\n", monotonic_ns());
    std::fflush(stdout);
    return FALSE;
}

// The first "draw" of a top-level window, seen the same way as in the bare
// window beside which this is measured. GTK emits "draw" only to widgets with
// a handler, so one is connected to each window as it is realized.
gboolean on_realize(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    GObject* widget = G_OBJECT(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(widget)) g_signal_connect(widget, "draw", G_CALLBACK(on_first_draw), nullptr);
    return TRUE;
}

}  // namespace

int main() {
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WINDOW));
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr,
                               nullptr);
    app_main([](platform::Window&, const std::string& url) {
        const long long now = monotonic_ns();
        std::printf("load-finished %s %lld\n", url.c_str(), now);
        std::fflush(stdout);
    });
}
