#pragma once
// Handing work to the GTK main thread, which owns every widget and web view.

#include <functional>

namespace platform::gtk {

// Queues `work` on the default main context. It always runs later, on the
// main thread, even when called from there, so callers never re-enter.
void run_on_main_thread(std::function<void()> work);

// Runs `work` with the main loop's context held and waits for it: at once
// when called from inside the loop or while no loop runs, else queued to the
// loop's thread.
void run_in_main_context_and_wait(const std::function<void()>& work);

// Takes the main loop's context for good once the loop has ended, so that no
// other thread can run work under it during the clean-up.
void hold_main_context();

}  // namespace platform::gtk
