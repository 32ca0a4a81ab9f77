/*
 * Runs the GTK application. The constructor starts catching termination signals, and run() queues
 * the one-time ready callback, runs gtk_main, then calls finish, which ends the process with
 * _exit. The window table, tray icons and component accessors are used on the main thread only.
 * The hand-over server and its let-go flag sit behind hand_over_lock_, because clean_up may run on
 * any thread. exit() only records the code and queues the quit on the main thread.
 */
#include "platform/gtk/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <csignal>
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
    // Used by the four component accessors: asking for one that was never set ends the process.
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
        // Moving the hook out leaves setup_ empty. A failing hook ends the process with its
        // message.
        if (SetupHook setup = std::move(app.setup_)) {
            if (Status status = setup(app); !status) {
                fatal("Failed to setup app: error encountered during setup hook: " +
                      status.error().message);
            }
        }
        // Removing the idle source makes this run once, on the first dispatch.
        return G_SOURCE_REMOVE;
    }

    static gboolean termination_signal(gpointer data) {
        auto& app = *static_cast<BackendApp*>(data);
        // A set handler replaces the default exit(0), so it may keep the program running.
        // G_SOURCE_CONTINUE keeps catching later signals.
        if (app.on_termination_) {
            app.on_termination_(app);
        } else {
            app.exit(0);
        }
        return G_SOURCE_CONTINUE;
    }
};

BackendApp::BackendApp(Builder builder, Context context)
    : context_(std::move(context)),
      state_(std::move(builder.state)),
      setup_(std::move(builder.setup)),
      on_page_load_(std::move(builder.on_page_load)),
      invoke_handler_(std::move(builder.invoke_handler)) {
    // Caught from now on, so that a signal during the build does not kill the
    // process either; handled once the loop runs.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        signal_sources_.push_back(g_unix_signal_add(signal, Callbacks::termination_signal, this));
}

std::shared_ptr<WebWindow> BackendApp::window_of(WebKitWebView* web_view) const {
    require_main_thread();
    // A linear scan, because the table is keyed by label, not by web view.
    for (const auto& [label, window] : windows_) {
        if (window->web_view() == web_view) return window;
    }
    return nullptr;
}

BackendApp::~BackendApp() {
    for (guint source : signal_sources_) g_source_remove(source);
}

void BackendApp::set_web_context(GObjectPtr<WebKitWebContext> web_context) {
    web_context_ = std::move(web_context);
}

void BackendApp::keep_instance_guard(linux_impl::InstanceGuard guard,
                                     SecondInstanceHandler on_second) {
    on_second_instance_ = std::move(on_second);
    serve_hand_overs(std::move(guard));
}

void BackendApp::serve_hand_overs(linux_impl::InstanceGuard guard) {
    auto server =
        linux_impl::HandOverServer::start(std::move(guard), [this](linux_impl::HandOver h) {
            run_on_main_thread([this, h = std::move(h)]() mutable {
                if (on_second_instance_)
                    on_second_instance_(*this, std::move(h.args), std::move(h.cwd));
            });
        });
    // Without a server the program keeps running, and hand_over_server_ is left as it was.
    if (!server) {
        std::fprintf(stderr, "Norvel: later launches will not be handed over: %s\n",
                     server.error().message.c_str());
        return;
    }
    std::lock_guard lock(hand_over_lock_);
    hand_over_server_ = std::move(server.value());
}

bool BackendApp::take_let_go_guard() {
    std::lock_guard lock(hand_over_lock_);
    // Reads and clears the flag, so a second call returns false until clean_up lets go again.
    return std::exchange(guard_let_go_, false);
}

void BackendApp::require_main_thread(std::source_location where) const {
    // main_thread_ is the thread that constructed the app.
    if (std::this_thread::get_id() == main_thread_) return;
    fatal(std::string(where.function_name()) + " was called off the main thread", where);
}

std::shared_ptr<Window> BackendApp::get_window(std::string_view label) {
    require_main_thread();
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    return it->second;
}

Result<std::shared_ptr<Window>> BackendApp::create_window(WindowConfig config) {
    require_main_thread();
    // A duplicate label is refused and the existing window is left untouched.
    if (windows_.contains(config.label)) {
        return Error{"a window with the label \"" + config.label + "\" already exists"};
    }
    // The label is copied before `config` is moved into the window.
    const std::string label = config.label;
    auto window = WebWindow::create(*this, std::move(config));
    if (!window) return window.error();
    windows_.emplace(label, window.value());
    return std::shared_ptr<Window>(window.value());
}

void BackendApp::forget_window(const std::string& label, const WebWindow* window) {
    auto it = windows_.find(label);
    // Erases only when the entry is this very window. A closing window whose label was already
    // taken by a newer one leaves the newer one in place.
    if (it != windows_.end() && it->second.get() == window) windows_.erase(it);
}

Result<std::filesystem::path> BackendApp::app_data_dir() {
    auto data_home = linux_impl::xdg_data_home();
    if (!data_home) return data_home.error();
    return data_home.value() / context_.config.identifier;
}

Result<std::filesystem::path> BackendApp::document_dir() { return linux_impl::xdg_documents_dir(); }

std::vector<std::string> BackendApp::args() { return linux_impl::process_args(); }

void BackendApp::on_termination(TerminationHandler handler) {
    on_termination_ = std::move(handler);
}

void BackendApp::exit(int code) {
    exit_code_.store(code);
    // Before the loop runs this waits in the queue and ends it at its start.
    // Run inside a nested loop (a print waiting for its spooler spins one),
    // quitting would end only that loop, and the outer one only when it
    // returns: the clean-up then runs at once.
    run_on_main_thread([this] {
        // Only the outer loop is running, so quitting returns from gtk_main in run(), which then
        // calls finish. Inside a nested loop, finish runs here instead, because it never returns.
        if (gtk_main_level() == 1 && g_main_depth() == 1) {
            gtk_main_quit();
        } else if (gtk_main_level() > 0) {
            finish();
        }
    });
}

Result<std::shared_ptr<CheckMenuItem>> BackendApp::create_check_menu_item(MenuItemConfig config,
                                                                          bool checked) {
    require_main_thread();
    return std::shared_ptr<CheckMenuItem>(
        std::make_shared<DbusmenuCheckItem>(std::move(config), checked));
}

Status BackendApp::build_tray_icon(TrayIconBuilder builder) {
    require_main_thread();
    // A duplicate id is refused before the menu is checked or the bus is opened.
    if (tray_icons_.contains(builder.id)) {
        return Error{"a tray icon with the id \"" + builder.id + "\" already exists"};
    }
    if (builder.menu) {
        if (auto problem = menu_problem(*builder.menu)) return *problem;
    }
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    // No session bus counts as success: tray_icons_ stays unchanged.
    if (!bus) {
        // No panel could show it either: the program runs without an icon.
        GErrorPtr error(raw);
        std::fprintf(stderr, "Norvel: no notification-area icon without a session bus: %s\n",
                     error ? error->message : "unknown error");
        return {};
    }
    const std::string id = builder.id;
    // For identifier "com.ex.app" and id "main", the item name is "com.ex.app-main".
    ItemNames names{context_.config.identifier + "-" + id, context_.config.product_name};
    auto item = StatusNotifierItem::create(*this, bus.get(), std::move(builder), std::move(names));
    if (!item) return item.error();
    tray_icons_.emplace(id, std::move(item.value()));
    return {};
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

void BackendApp::clean_up() {
    {
        std::lock_guard lock(hand_over_lock_);
        // The flag is set only when a server existed. reset() then drops the server.
        if (hand_over_server_) guard_let_go_ = true;
        hand_over_server_.reset();
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

void BackendApp::finish() {
    hold_main_context();
    clean_up();
    if (notifier_) notifier_->shut_down();
    // The runtime's threads may still be running: no static destructors
    // under their feet.
    _exit(exit_code_.load());
}

}  // namespace platform::gtk
