/*
 * These are the test doubles for the application and its windows. Each FakeWindow command is
 * written to the log, can be forced to fail, and changes its public state fields only when it
 * succeeds. Queries answer from those same fields and are not logged. The component fakes count or
 * record their calls and return a preset error when one is set. FakeApp keeps its windows in a map
 * keyed by label and runs the termination handler that a test triggers. Work passed to
 * with_web_view is not run here: it waits in the window's FakeWebView until a test runs it.
 */
#include "platform/testing/fake_app.h"

#include <utility>

namespace platform::testing {

namespace {

Error failed(const char* operation) {
    return Error{std::string("fake window: ") + operation + " failed"};
}

}  // namespace

// ---- FakeWindow ----

FakeWindow::FakeWindow(App& app, WindowConfig window_config)
    : config(std::move(window_config)),
      visible(config.visible),
      size{static_cast<uint32_t>(config.width), static_cast<uint32_t>(config.height)},
      monitors{Monitor{"fake-1", {0, 0}, {1920, 1080}, 1.0}},
      app_(app) {}

void FakeWindow::emit(WindowEvent& event) {
    if (event_handler) event_handler(event);
}

std::string FakeWindow::label() const { return config.label; }
App& FakeWindow::app() { return app_; }

// The name is logged before the failure switch is read, so a failed command still appears in the
// log. Callers change state only when this returns ok.
Status FakeWindow::command(const char* name, bool failing) {
    log.emplace_back(name);
    if (failing) return failed(name);
    return {};
}

Status FakeWindow::show() {
    Status s = command("show", fail.show);
    if (s) visible = true;
    return s;
}

Status FakeWindow::hide() {
    Status s = command("hide", fail.hide);
    if (s) visible = false;
    return s;
}

Status FakeWindow::minimize() {
    Status s = command("minimize", fail.minimize);
    if (s) minimized = true;
    return s;
}

Status FakeWindow::unminimize() {
    Status s = command("unminimize", fail.unminimize);
    if (s) minimized = false;
    return s;
}

Status FakeWindow::maximize() {
    Status s = command("maximize", fail.maximize);
    if (s) maximized = true;
    return s;
}

Status FakeWindow::unmaximize() {
    Status s = command("unmaximize", fail.unmaximize);
    if (s) maximized = false;
    return s;
}

Status FakeWindow::set_focus() {
    Status s = command("set_focus", fail.set_focus);
    if (s) focused = true;
    return s;
}

// Dragging changes no field, so this only logs the command and may fail.
Status FakeWindow::start_dragging() { return command("start_dragging", fail.start_dragging); }

Status FakeWindow::set_size(PhysicalSize new_size) {
    Status s = command("set_size", fail.set_size);
    if (s) size = new_size;
    return s;
}

Status FakeWindow::set_position(PhysicalPosition new_position) {
    Status s = command("set_position", fail.set_position);
    if (s) position = new_position;
    return s;
}

Result<bool> FakeWindow::is_visible() {
    if (fail.is_visible) return failed("is_visible");
    return visible;
}

Result<bool> FakeWindow::is_maximized() {
    if (fail.is_maximized) return failed("is_maximized");
    return maximized;
}

Result<bool> FakeWindow::is_minimized() {
    if (fail.is_minimized) return failed("is_minimized");
    return minimized;
}

Result<PhysicalPosition> FakeWindow::outer_position() {
    if (fail.outer_position) return failed("outer_position");
    return position;
}

Result<PhysicalSize> FakeWindow::inner_size() {
    if (fail.inner_size) return failed("inner_size");
    return size;
}

Result<std::vector<Monitor>> FakeWindow::available_monitors() {
    if (fail.available_monitors) return failed("available_monitors");
    return monitors;
}

void FakeWindow::on_window_event(std::function<void(WindowEvent&)> handler) {
    event_handler = std::move(handler);
}

Status FakeWindow::with_web_view(std::function<void(WebView&)> work) {
    // The switch is checked before the work is queued, so a failed call leaves nothing for
    // run_queued to wait for.
    if (fail.with_web_view) return failed("with_web_view");
    web_view->queue(std::move(work));
    return {};
}

// ---- components ----

Result<bool> FakeAutostart::is_enabled() {
    // The call is counted before the error is checked, so failed calls are counted too.
    ++is_enabled_calls;
    if (is_enabled_error) return *is_enabled_error;
    return enabled;
}

Status FakeAutostart::enable() {
    ++enable_calls;
    if (enable_error) return *enable_error;
    enabled = true;
    return {};
}

Status FakeAutostart::disable() {
    ++disable_calls;
    if (disable_error) return *disable_error;
    enabled = false;
    return {};
}

Status FakeNotifier::show(const std::string& title, const std::string& body) {
    ++calls;
    // calls is counted before the error check, but shown only grows on success. One failing call
    // and one good call leave calls at 2 and one entry in shown.
    if (error) return *error;
    shown.push_back({title, body});
    return {};
}

Status FakeOpener::open_url(const std::string& url) {
    urls.push_back(url);
    if (error) return *error;
    return {};
}

Status FakeOpener::open_path(const std::string& path) {
    // As with urls, the path is recorded even when the call then fails.
    paths.push_back(path);
    if (error) return *error;
    return {};
}

// ---- FakeApp ----

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label) {
    WindowConfig config;
    // The label is copied into the config because the original string is moved into the map key
    // below.
    config.label = label;
    auto window = std::make_shared<FakeWindow>(*this, std::move(config));
    windows[std::move(label)] = window;
    return window;
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) const {
    // windows is ordered with std::less<>, so find takes the string_view without building a
    // std::string.
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
}

const Context& FakeApp::context() const { return ctx; }

std::shared_ptr<Window> FakeApp::get_window(std::string_view label) { return fake_window(label); }

Result<std::shared_ptr<Window>> FakeApp::create_window(WindowConfig config) {
    if (fail_create_window) return Error{"fake app: window creation failed"};
    // Unlike add_window, this refuses a duplicate label. The failure switch is checked first, so
    // when both apply, the switch's error is returned.
    if (windows.find(config.label) != windows.end()) {
        return Error{"a window with the label \"" + config.label + "\" already exists"};
    }
    // The label is copied out first because config is moved into the window before the map key is
    // needed.
    std::string label = config.label;
    auto window = std::make_shared<FakeWindow>(*this, std::move(config));
    windows[std::move(label)] = window;
    return std::shared_ptr<Window>(window);
}

Result<std::filesystem::path> FakeApp::app_data_dir() { return app_data; }
Result<std::filesystem::path> FakeApp::document_dir() { return documents; }
std::vector<std::string> FakeApp::args() { return arguments; }
// This only records the code; nothing stops. The test reads exit_code.
void FakeApp::exit(int code) { exit_code = code; }
void FakeApp::on_termination(TerminationHandler handler) {
    termination_handler = std::move(handler);
}
void FakeApp::signal_termination() {
    if (termination_handler) {
        termination_handler(*this);
    } else {
        exit(0);
    }
}
Runtime& FakeApp::runtime() { return runtime_; }
StateMap& FakeApp::state() { return state_; }
Autostart& FakeApp::autostart() { return fake_autostart; }
Notifier& FakeApp::notifier() { return fake_notifier; }
Opener& FakeApp::opener() { return fake_opener; }
Updater& FakeApp::updater() { return fake_updater; }

FakeApp::~FakeApp() {
    // Clearing each handler breaks a reference cycle. A handler that captured its own window's
    // shared_ptr would otherwise keep that window, and so itself, alive after the map is gone.
    for (auto& [label, window] : windows) window->event_handler = nullptr;
}

}  // namespace platform::testing
