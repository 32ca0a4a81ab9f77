#pragma once
// Handing work to the GTK main thread, which owns every widget and web view.

#include <functional>

namespace platform::gtk {

// Queues `work` on the default main context. It always runs later, on the
// main thread, even when called from there, so callers never re-enter.
void run_on_main_thread(std::function<void()> work);

// Runs `work` on the main thread and waits for it: at once when called from
// inside the main loop, else queued. Never call it from the main thread
// before the loop runs (nothing would take the work).
void run_on_main_thread_and_wait(const std::function<void()>& work);

}  // namespace platform::gtk
