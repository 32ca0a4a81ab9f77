// The exit code reaches the process however deep the main thread is in
// loops: asked inside a nested loop, the exit does not wait for it to return.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gtk/application.h"

namespace {

using platform::gtk::BackendApp;

// Runs the application whose setup step asks for an exit with `code`,
// inside a nested loop or not; a nested loop would return after 3 s.
[[noreturn]] void run_exiting(int code, bool nested) {
    platform::Builder builder;
    builder.setup = [code, nested](platform::App& app) -> platform::Status {
        app.exit(code);
        if (!nested) return {};
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        g_timeout_add_seconds(
            3,
            [](gpointer data) {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
        std::_Exit(99);  // the exit waited for the nested loop
    };
    BackendApp app(std::move(builder), platform::Context{});
    app.run();
}

TEST(ExitDeathTest, TheCodeEndsTheProcessFromTheLoopOrANestedOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_exiting(5, false), ::testing::ExitedWithCode(5), "");
    EXPECT_EXIT(run_exiting(0, true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run_exiting(7, true), ::testing::ExitedWithCode(7), "");
}

}  // namespace
