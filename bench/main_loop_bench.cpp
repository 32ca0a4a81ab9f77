// Main-loop benchmark: the real program with a 5 ms timer on its main loop.
// Whenever the loop comes back to the timer more than 20 ms after its last
// turn, it prints "main-loop-gap <unix ms> <gap ms>": the main thread was
// busy that long, and no window command could be answered meanwhile.
// bench/run_big_calls.py starts it and turns the lines into figures.

#include <glib.h>

#include <cstdio>
#include <string>

#include "app/app_main.h"
#include "platform/window.h"

namespace {

constexpr gint64 kReportedGapMs = 20;

gboolean on_tick(gpointer data) {
    auto& last = *static_cast<gint64*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 gap_ms = (now - last) / 1000;
    if (gap_ms > kReportedGapMs) {
        std::printf("main-loop-gap %lld %lld\n", static_cast<long long>(g_get_real_time() / 1000),
                    static_cast<long long>(gap_ms));
        std::fflush(stdout);
    }
    last = now;
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    gint64 last = g_get_monotonic_time();
    g_timeout_add(5, on_tick, &last);
    app_main([](platform::Window&, const std::string&) {});
}
