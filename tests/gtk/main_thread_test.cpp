// The GTK backend's window operations belong to the main thread; a call
// from any other thread must end the program loudly, in every build.

#include <gtest/gtest.h>

#include <thread>

#include "platform/gtk/application.h"

namespace {

using platform::gtk::BackendApp;

template <class F>
void off_the_main_thread(F work) {
    std::thread(work).join();
}

TEST(MainThreadDeathTest, WindowTableCallsFromAnotherThreadEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BackendApp app(platform::Builder{}, platform::Context{});
    EXPECT_EQ(app.get_window("main"), nullptr);  // on the main thread: fine
    EXPECT_DEATH(off_the_main_thread([&] { (void)app.get_window("main"); }),
                 "get_window.* was called off the main thread");
    EXPECT_DEATH(off_the_main_thread([&] { (void)app.create_window(platform::WindowConfig{}); }),
                 "create_window.* was called off the main thread");
    EXPECT_DEATH(off_the_main_thread([&] { (void)app.window_of(nullptr); }),
                 "window_of.* was called off the main thread");
}

}  // namespace
