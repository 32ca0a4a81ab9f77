#pragma once
// Fail-fast ends: a report on standard error, then an abort without clean-up.

#include <source_location>
#include <string_view>

namespace platform {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Runs `work` on a new thread with the given stack size and joins it at once.
// A thread that cannot be created is fatal.
void run_on_thread_with_stack(const char* name, std::size_t stack_bytes, void (*work)(void*),
                              void* arg);

}  // namespace platform
