#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Whole seconds since 1970-01-01 UTC from the system clock; 0 before 1970.
uint64_t unix_now_secs();

// Where the update service reads the time; tests hand in a clock of their own.
using Clock = std::function<uint64_t()>;

// The second at which the last update check started.
extern std::atomic<uint64_t> last_update_check;
