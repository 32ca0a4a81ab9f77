#pragma once
// The running application on GTK: owns the context, the web context, the
// windows and the components, and runs the GTK main loop.

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "platform/builder.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/notifier.h"
#include "platform/gtk/print_queue.h"
#include "platform/gtk/status_notifier_item.h"
#include "platform/linux/hand_over_server.h"
#include "platform/linux/single_instance.h"

namespace platform::gtk {

class WebWindow;

class BackendApp final : public Application {
public:
    BackendApp(Builder builder, Context context);
    ~BackendApp() override;
    BackendApp(const BackendApp&) = delete;
    BackendApp& operator=(const BackendApp&) = delete;

    const Context& context() const override { return context_; }

    std::shared_ptr<Window> get_window(std::string_view label) override;
    Result<std::shared_ptr<Window>> create_window(WindowConfig config) override;

    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> document_dir() override;
    std::vector<std::string> args() override;

    // From any thread.
    void exit(int code) override;
    void on_termination(TerminationHandler handler) override;

    Result<std::shared_ptr<CheckMenuItem>> create_check_menu_item(MenuItemConfig config,
                                                                  bool checked) override;
    Status build_tray_icon(TrayIconBuilder builder) override;

    Runtime& runtime() override { return runtime_; }
    StateMap& state() override { return state_; }

    Autostart& autostart() override;
    Notifier& notifier() override;
    Opener& opener() override;
    Updater& updater() override;

    [[noreturn]] void run() override;

    // What must happen before the process ends, from any thread: the
    // single-instance lock and socket are let go (so that a program started
    // now becomes the running instance) and the output is flushed.
    void clean_up();

    // Widgets, web views and the window table belong to the main thread: a
    // call from another thread ends the program with a report naming it.
    void require_main_thread(std::source_location where = std::source_location::current()) const;

    // What the build and the windows hand in and take out.
    void set_web_context(GObjectPtr<WebKitWebContext> web_context);
    WebKitWebContext* web_context() const { return web_context_.get(); }
    const PageLoadHandler& page_load_handler() const { return on_page_load_; }
    const InvokeHandler& invoke_handler() const { return invoke_handler_; }
    // This run's key of the page API's calls, written into every page.
    void set_call_key(std::string key) { call_key_ = std::move(key); }
    const std::string& call_key() const { return call_key_; }
    // The window whose web view this is, or null.
    std::shared_ptr<WebWindow> window_of(WebKitWebView* web_view) const;
    void forget_window(const std::string& label, const WebWindow* window);
    // Every window's prints go through this one queue. Main thread only.
    PrintQueue& print_queue() { return print_queue_; }

    // Keeps the guard for the life of the process; hand-overs are served on
    // a thread of their own and handled on the main thread.
    void keep_instance_guard(linux_impl::InstanceGuard guard, SecondInstanceHandler on_second);
    // The same with the handler already kept.
    void serve_hand_overs(linux_impl::InstanceGuard guard);
    // Whether clean_up let go of a guard since the last call (and so whether
    // the guard is to be taken again when the process does not end after all).
    bool take_let_go_guard();
    void set_autostart(std::unique_ptr<Autostart> autostart) { autostart_ = std::move(autostart); }
    void set_notifier(std::unique_ptr<LibnotifyNotifier> notifier) {
        notifier_ = std::move(notifier);
    }
    void set_opener(std::unique_ptr<Opener> opener) { opener_ = std::move(opener); }
    void set_updater(std::unique_ptr<Updater> updater) { updater_ = std::move(updater); }

private:
    struct Callbacks;
    friend struct Callbacks;

    [[noreturn]] void finish();

    Context context_;
    StateMap state_;
    SetupHook setup_;
    PageLoadHandler on_page_load_;
    InvokeHandler invoke_handler_;
    std::string call_key_;
    Runtime runtime_;

    GObjectPtr<WebKitWebContext> web_context_;
    std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
    PrintQueue print_queue_;

    std::mutex hand_over_lock_;
    std::unique_ptr<linux_impl::HandOverServer> hand_over_server_;
    bool guard_let_go_ = false;
    SecondInstanceHandler on_second_instance_;
    TerminationHandler on_termination_;
    std::vector<guint> signal_sources_;

    std::map<std::string, std::unique_ptr<StatusNotifierItem>, std::less<>> tray_icons_;

    std::unique_ptr<Autostart> autostart_;
    std::unique_ptr<LibnotifyNotifier> notifier_;
    std::unique_ptr<Opener> opener_;
    std::unique_ptr<Updater> updater_;

    std::atomic<int> exit_code_{0};
    const std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace platform::gtk
