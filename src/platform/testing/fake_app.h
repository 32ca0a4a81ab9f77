#pragma once
// An in-memory application and windows for unit tests of the program's
// behaviour. Everything is a public field so a test sets up only what it needs
// and reads back what happened. Like the real windows, these are meant to be
// used from one thread; the runtime is real and multi-threaded.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/components.h"
#include "platform/context.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/state.h"
#include "platform/testing/fake_web_view.h"
#include "platform/window.h"

namespace platform::testing {

class FakeWindow : public Window {
public:
    // One switch per operation: set it and the operation answers an error
    // "fake window: <operation> failed" (the call is still logged).
    struct Failures {
        bool show = false;
        bool hide = false;
        bool minimize = false;
        bool unminimize = false;
        bool maximize = false;
        bool unmaximize = false;
        bool set_focus = false;
        bool start_dragging = false;
        bool is_visible = false;
        bool is_maximized = false;
        bool is_minimized = false;
        bool outer_position = false;
        bool inner_size = false;
        bool set_size = false;
        bool set_position = false;
        bool available_monitors = false;
        bool with_web_view = false;  // read on the calling thread: set it first
    };

    // Starts visible as the config says, at the config's size taken as
    // physical pixels, at (0, 0), on one 1920 x 1080 monitor.
    FakeWindow(App& app, WindowConfig config);

    WindowConfig config;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    PhysicalPosition position;
    PhysicalSize size;
    std::vector<Monitor> monitors;
    Failures fail;
    // Names of the commands called, in order ("show", "set_size", ...);
    // queries are not logged.
    std::vector<std::string> log;
    std::function<void(WindowEvent&)> event_handler;
    // Where with_web_view queues its work; the test runs it.
    std::shared_ptr<FakeWebView> web_view = std::make_shared<FakeWebView>();

    // Hands the event to the registered handler, if any.
    void emit(WindowEvent& event);
    void emit(WindowEvent&& event) { emit(event); }

    std::string label() const override;
    App& app() override;

    Status show() override;
    Status hide() override;
    Status minimize() override;
    Status unminimize() override;
    Status maximize() override;
    Status unmaximize() override;
    Status set_focus() override;
    Status start_dragging() override;

    Result<bool> is_visible() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<PhysicalPosition> outer_position() override;
    Result<PhysicalSize> inner_size() override;
    Status set_size(PhysicalSize new_size) override;
    Status set_position(PhysicalPosition new_position) override;
    Result<std::vector<Monitor>> available_monitors() override;

    void on_window_event(std::function<void(WindowEvent&)> handler) override;
    // Not logged: it is called from task threads.
    Status with_web_view(std::function<void(WebView&)> work) override;

private:
    App& app_;
    Status command(const char* name, bool failing);
};

struct FakeAutostart : Autostart {
    bool enabled = false;
    int is_enabled_calls = 0;
    int enable_calls = 0;
    int disable_calls = 0;
    std::optional<Error> is_enabled_error;
    std::optional<Error> enable_error;  // set: enable fails and changes nothing
    std::optional<Error> disable_error;

    Result<bool> is_enabled() override;
    Status enable() override;
    Status disable() override;
};

struct FakeNotifier : Notifier {
    struct Shown {
        std::string title;
        std::string body;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;  // only successful ones
    int calls = 0;
    std::optional<Error> error;

    Status show(const std::string& title, const std::string& body) override;
};

struct FakeOpener : Opener {
    std::vector<std::string> urls;  // every call, failed ones included
    std::vector<std::string> paths;
    std::optional<Error> error;

    Status open_url(const std::string& url) override;
    Status open_path(const std::string& path) override;
};

struct FakeUpdater : Updater {
    UpdaterConfig settings;
    const UpdaterConfig& config() const override { return settings; }
};

class FakeApp : public App {
public:
    FakeApp() = default;
    FakeApp(const FakeApp&) = delete;
    FakeApp& operator=(const FakeApp&) = delete;
    // Drops the windows' event handlers: a handler may hold its own window.
    ~FakeApp() override;

    Context ctx;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
    bool fail_create_window = false;
    Result<std::filesystem::path> app_data = Error{"fake app: no app data dir"};
    Result<std::filesystem::path> documents = Error{"fake app: no document dir"};
    std::vector<std::string> arguments;
    std::optional<int> exit_code;
    TerminationHandler termination_handler;
    FakeAutostart fake_autostart;
    FakeNotifier fake_notifier;
    FakeOpener fake_opener;
    FakeUpdater fake_updater;

    // A window as create_window makes it, with a default config, bypassing
    // the failure switch; replaces any window of that label.
    std::shared_ptr<FakeWindow> add_window(std::string label);
    // The window of that label as its fake type, or null.
    std::shared_ptr<FakeWindow> fake_window(std::string_view label) const;

    const Context& context() const override;
    std::shared_ptr<Window> get_window(std::string_view label) override;
    Result<std::shared_ptr<Window>> create_window(WindowConfig config) override;
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> document_dir() override;
    std::vector<std::string> args() override;
    void exit(int code) override;
    void on_termination(TerminationHandler handler) override;
    // What the framework does on a termination signal: the handler, or
    // exit(0) without one.
    void signal_termination();
    Runtime& runtime() override;
    StateMap& state() override;
    Autostart& autostart() override;
    Notifier& notifier() override;
    Opener& opener() override;
    Updater& updater() override;

private:
    StateMap state_;
    // Last, so it is torn down first: tasks still running may use the rest.
    Runtime runtime_;
};

}  // namespace platform::testing
