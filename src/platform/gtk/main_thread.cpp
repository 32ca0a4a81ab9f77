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

void run_on_main_thread_and_wait(const std::function<void()>& work) {
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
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

}  // namespace platform::gtk
