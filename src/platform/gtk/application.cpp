#include "platform/gtk/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/fatal.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/web_window.h"
#include "platform/linux/process_info.h"
#include "platform/linux/xdg_dirs.h"

namespace platform::gtk {

namespace {

template <class T>
T& registered(const std::unique_ptr<T>& component, const char* name) {
    if (!component) {
        fatal(std::string("the ") + name + " component was used but never registered");
    }
    return *component;
}

}  // namespace

struct BackendApp::Callbacks {
    // Runs once, when the loop first dispatches.
    static gboolean ready(gpointer data) {
        auto& app = *static_cast<BackendApp*>(data);
        if (app.context_.assets) app.context_.assets->prepare_assets();
        if (SetupHook setup = std::move(app.setup_)) {
            if (Status status = setup(app); !status) {
                fatal("Failed to setup app: error encountered during setup hook: " +
                      status.error().message);
            }
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean instance_socket(gint, GIOCondition condition, gpointer data) {
        auto& app = *static_cast<BackendApp*>(data);
        if (condition & G_IO_IN) {
            app.instance_guard_->serve_pending([&app](linux_impl::HandOver hand_over) {
                if (app.on_second_instance_) {
                    app.on_second_instance_(app, std::move(hand_over.args),
                                            std::move(hand_over.cwd));
                }
            });
        }
        if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) {
            // A broken listening socket would wake the loop forever.
            app.instance_source_ = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
};

BackendApp::BackendApp(Builder builder, Context context)
    : context_(std::move(context)),
      state_(std::move(builder.state)),
      setup_(std::move(builder.setup)),
      on_page_load_(std::move(builder.on_page_load)),
      invoke_handler_(std::move(builder.invoke_handler)) {}

std::shared_ptr<WebWindow> BackendApp::window_of(WebKitWebView* web_view) const {
    for (const auto& [label, window] : windows_) {
        if (window->web_view() == web_view) return window;
    }
    return nullptr;
}

BackendApp::~BackendApp() {
    if (instance_source_ != 0) g_source_remove(instance_source_);
}

void BackendApp::set_web_context(GObjectPtr<WebKitWebContext> web_context) {
    web_context_ = std::move(web_context);
}

void BackendApp::keep_instance_guard(linux_impl::InstanceGuard guard,
                                     SecondInstanceHandler on_second) {
    instance_guard_.emplace(std::move(guard));
    on_second_instance_ = std::move(on_second);
    instance_source_ = g_unix_fd_add(instance_guard_->listen_fd(), G_IO_IN,
                                     Callbacks::instance_socket, this);
}

std::shared_ptr<Window> BackendApp::get_window(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    return it->second;
}

Result<std::shared_ptr<Window>> BackendApp::create_window(WindowConfig config) {
    if (windows_.contains(config.label)) {
        return Error{"a window with the label \"" + config.label + "\" already exists"};
    }
    const std::string label = config.label;
    auto window = WebWindow::create(*this, std::move(config));
    if (!window) return window.error();
    windows_.emplace(label, window.value());
    return std::shared_ptr<Window>(window.value());
}

void BackendApp::forget_window(const std::string& label, const WebWindow* window) {
    auto it = windows_.find(label);
    if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}

Result<std::filesystem::path> BackendApp::app_data_dir() {
    auto data_home = linux_impl::xdg_data_home();
    if (!data_home) return data_home.error();
    return data_home.value() / context_.config.identifier;
}

Result<std::filesystem::path> BackendApp::document_dir() { return linux_impl::xdg_documents_dir(); }

std::vector<std::string> BackendApp::args() { return linux_impl::process_args(); }

void BackendApp::exit(int code) {
    exit_code_.store(code);
    // Before the loop runs this waits in the queue and ends it at its start.
    run_on_main_thread([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

Autostart& BackendApp::autostart() { return registered(autostart_, "autostart"); }
Notifier& BackendApp::notifier() { return registered(notifier_, "notification"); }
Opener& BackendApp::opener() { return registered(opener_, "opener"); }
Updater& BackendApp::updater() { return registered(updater_, "updater"); }

void BackendApp::run() {
    g_idle_add(Callbacks::ready, this);
    gtk_main();
    finish();
}

void BackendApp::finish() {
    hold_main_context();
    if (instance_source_ != 0) {
        g_source_remove(instance_source_);
        instance_source_ = 0;
    }
    instance_guard_.reset();
    if (notifier_) notifier_->shut_down();
    std::fflush(stdout);
    std::fflush(stderr);
    // The runtime's threads may still be running: no static destructors
    // under their feet.
    _exit(exit_code_.load());
}

}  // namespace platform::gtk
