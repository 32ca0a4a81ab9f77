#pragma once
// Assembling an application: components in registration order, managed
// state and the setup step. The backend that is linked in builds and runs it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/app.h"
#include "platform/bridge.h"
#include "platform/context.h"
#include "platform/result.h"
#include "platform/state.h"

namespace platform {

using SecondInstanceHandler =
    std::function<void(App&, std::vector<std::string> args, std::string cwd)>;

struct SingleInstanceComponent {
    SecondInstanceHandler on_second_instance;
};
struct AutostartComponent {
    std::vector<std::string> args;
    bool macos_launch_agent = false;  // only meaningful on macOS
    std::optional<std::string> name;  // none: the package name
};
struct NotificationComponent {};
struct OpenerComponent {};
struct UpdaterComponent {};

using Component = std::variant<SingleInstanceComponent, AutostartComponent, NotificationComponent,
                               OpenerComponent, UpdaterComponent>;

using SetupHook = std::function<Status(App&)>;

// For benchmarks: told when a page of a window has finished loading.
using PageLoadHandler = std::function<void(Window&, const std::string& url)>;

class Application : public App {
public:
    // Runs the event loop until exit is requested; never returns.
    [[noreturn]] virtual void run() = 0;
};

struct Builder {
    std::vector<Component> components;
    StateMap state;
    SetupHook setup;
    InvokeHandler invoke_handler;
    PageLoadHandler on_page_load;

    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        state.manage(std::move(value));
        return *this;
    }
    Builder& invoke(InvokeHandler handler) {
        invoke_handler = std::move(handler);
        return *this;
    }
    Builder& setup_hook(SetupHook hook) {
        setup = std::move(hook);
        return *this;
    }
};

// Creates the event loop and web-view runtime, sets the framework's core and
// then the registered components up in order. A second launch of a
// single-instance application hands over and ends the process here.
Result<std::unique_ptr<Application>> build_application(Builder builder, Context context);

}  // namespace platform
