/*
 * Ends the process on unrecoverable errors with a report naming the thread and source location,
 * and runs work on a joined thread with a chosen stack size.
 */
#include "platform/fatal.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/result.h"

namespace platform {

namespace {

std::string thread_name() {
    char name[64] = {};
    // A failed lookup or an empty name both report "<unnamed>".
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
        return "<unnamed>";
    }
    return name;
}

}  // namespace

void fatal(std::string_view message, std::source_location where) {
    std::string report = "fatal error in thread '" + thread_name() + "' at " + where.file_name() +
                         ":" + std::to_string(where.line()) + ":\n" + std::string(message) + "\n";
    // The report is written and flushed before abort, which does no clean-up that would flush
    // standard error itself.
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

void run_on_thread_with_stack(const char* name, std::size_t stack_bytes, void (*work)(void*),
                              void* arg) {
    struct Start {
        const char* name;
        void (*work)(void*);
        void* arg;
    } start{name, work, arg};

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* p) -> void* {
                auto* s = static_cast<Start*>(p);
                // The name is set from inside the new thread, so fatal reports made there name it.
                pthread_setname_np(pthread_self(), s->name);
                s->work(s->arg);
                return nullptr;
            },
            &start);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fatal("unable to create thread with 8MiB stack: " + os_error(rc).message);
    }
    // The join at once keeps `start`, which lives in this stack frame, valid for as long as the
    // new thread reads it.
    pthread_join(thread, nullptr);
}

}  // namespace platform
