#pragma once
// The orderly end of the program: the tray's quit item and a termination
// signal both end here.

#include "platform/app.h"

// Saves the main window's state, when there is a main window, then asks the
// application to exit with code 0.
void save_state_and_quit(platform::App& app);
