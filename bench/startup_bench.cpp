// Start-up benchmark: the real program, told of every finished page load.
// Prints one line per load, "load-finished <url> <monotonic ns> <VmRSS KiB>",
// and exits once the web application's /app page has loaded.
// bench/run_startup_bench.py starts it and turns the lines into figures.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// Resident memory of this (the UI) process only; the engine's helper
// processes are not counted.
long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

bool is_app_page(const std::string& url) {
    static const std::string app = "https://" NORVEL_APP_HOST "/app";
    return url == app || url.rfind(app + "?", 0) == 0 || url.rfind(app + "#", 0) == 0;
}

}  // namespace

int main() {
    app_main([](platform::Window&, const std::string& url) {
        const long long now = monotonic_ns();
        std::printf("load-finished %s %lld %ld\n", url.c_str(), now, rss_kib());
        std::fflush(stdout);
        if (is_app_page(url)) std::_Exit(0);
    });
}
