#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <future>
#include <utility>

namespace platform::gtk {

void run_on_main_thread(std::function<void()> work) {
    // An idle source, unlike g_main_context_invoke, never runs the work on the
    // calling thread, not even when no loop owns the context yet.
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_in_main_context_and_wait(const std::function<void()>& work) {
    GMainContext* context = g_main_context_default();
    // Acquiring succeeds for the loop's own thread and while no loop runs;
    // either way nothing else can use the context meanwhile.
    if (g_main_context_acquire(context)) {
        work();
        g_main_context_release(context);
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    run_on_main_thread([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

void hold_main_context() {
    GMainContext* context = g_main_context_default();
    // Other threads hold it only only while one job runs.
    while (!g_main_context_acquire(context)) g_usleep(1000);
}

}  // namespace platform::gtk
