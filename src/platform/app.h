#pragma once
// The running application as handlers and commands see it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components.h"
#include "platform/context.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/state.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace platform {

class App;

// What the program does when the process is asked to end from outside.
using TerminationHandler = std::function<void(App&)>;

class App {
public:
    virtual ~App() = default;

    virtual const Context& context() const = 0;

    virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
    virtual Result<std::shared_ptr<Window>> create_window(WindowConfig config) = 0;

    // The XDG data home joined with the identifier.
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual Result<std::filesystem::path> document_dir() = 0;

    // The process's arguments, the program first; arguments that are not
    // valid UTF-8 are left out.
    virtual std::vector<std::string> args() = 0;

    // Ends the event loop; the process then exits with the code.
    virtual void exit(int code) = 0;

    // Called on the main thread when the process gets SIGTERM, SIGINT or
    // SIGHUP (a session end, Ctrl+C, a closed terminal). Without a handler
    // the application exits with code 0.
    virtual void on_termination(TerminationHandler handler) = 0;

    // The notification-area icon. Menus and icons are main-thread work.
    virtual Result<std::shared_ptr<CheckMenuItem>> create_check_menu_item(MenuItemConfig config,
                                                                          bool checked) = 0;
    // Kept for the life of the process; a second icon with the same id fails.
    virtual Status build_tray_icon(TrayIconBuilder builder) = 0;

    virtual Runtime& runtime() = 0;
    virtual StateMap& state() = 0;

    virtual Autostart& autostart() = 0;
    virtual Notifier& notifier() = 0;
    virtual Opener& opener() = 0;
    virtual Updater& updater() = 0;
};

}  // namespace platform
