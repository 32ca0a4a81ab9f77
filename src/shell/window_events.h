#pragma once
// The main window's event handler: keeps the saved placement current, hides
// the window instead of closing it, and checks for updates on focus.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/app.h"
#include "platform/window.h"

struct MainWindowEventState {
    std::shared_ptr<platform::Window> window_for_saves;
    std::shared_ptr<platform::Window> window_for_close;
    platform::App* app = nullptr;
    // A move or resize of a second that had its save already is still to be
    // written; main thread only.
    std::shared_ptr<bool> save_due = std::make_shared<bool>(false);
};

// The second of the last move or resize the handler saw.
extern std::atomic<uint64_t> last_state_save_second;

// Clock source, so that the once-per-second rule can be tested.
using SecondsClock = uint64_t (*)();

void on_main_window_event(MainWindowEventState& state, platform::WindowEvent& event,
                          SecondsClock now);

void register_main_window_events(platform::App& app,
                                 const std::shared_ptr<platform::Window>& window);
