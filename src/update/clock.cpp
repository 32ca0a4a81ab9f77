/*
 * Reads the system clock as whole Unix seconds, floored, and holds the shared stamp of the last
 * update check.
 */
#include "update/clock.h"

#include <chrono>

std::atomic<uint64_t> last_update_check{0};

uint64_t unix_now_secs() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}
