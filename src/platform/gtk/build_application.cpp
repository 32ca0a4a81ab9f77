// Assembling the application on GTK: event loop, one web context serving the
// local app origin, then the registered components in registration order.

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/bridge/call_key.h"
#include "platform/builder.h"
#include "platform/gtk/application.h"
#include "platform/gtk/command_bridge.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/notifier.h"
#include "platform/gtk/opener.h"
#include "platform/linux/autostart_xdg.h"
#include "platform/linux/instance_place.h"
#include "platform/linux/process_info.h"
#include "platform/linux/session_key.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/xdg_dirs.h"
#include "platform/updater/feed_updater.h"
#include "platform/updater/http_get.h"
#include "platform/updater/updater_config.h"

namespace platform {

namespace {

using gtk::BackendApp;
using gtk::GObjectPtr;

// Persistent web storage under the app's own data and cache folders; WebKit
// makes the folders when it first writes.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const Context& context) {
    // Any XDG lookup failure ends the build. For identifier "com.ex", storage goes to <data
    // home>/com.ex/webview and <cache home>/com.ex/webview.
    auto data_home = linux_impl::xdg_data_home();
    if (!data_home) return data_home.error();
    auto cache_home = linux_impl::xdg_cache_home();
    if (!cache_home) return cache_home.error();
    const auto& id = context.config.identifier;
    const std::string data_dir = (data_home.value() / id / "webview").string();
    const std::string cache_dir = (cache_home.value() / id / "webview").string();

    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> web_context(
        webkit_web_context_new_with_website_data_manager(data.get()));
    // The local scheme is registered on this context, the only one the app is given.
    gtk::register_local_scheme(web_context.get(), context.assets.get());
    return web_context;
}

Result<linux_impl::InstancePlace> instance_place(const std::string& identifier) {
    auto runtime_dir = linux_impl::xdg_runtime_dir();
    if (!runtime_dir) return runtime_dir.error();
    // The place depends on the runtime directory, the identifier and the session key.
    return linux_impl::choose_instance_place(runtime_dir.value(), identifier,
                                             linux_impl::session_key(linux_impl::process_env));
}

// A second launch: hand over and end here, before anything is made. A failed
// hand-over ends the same way.
[[noreturn]] void hand_over_and_exit(const linux_impl::InstancePlace& place) {
    (void)linux_impl::hand_over(place.socket, linux_impl::current_dir_lossy(),
                                linux_impl::process_args());
    // _exit does not flush stdio buffers, so output is flushed here first.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

Result<linux_impl::InstanceGuard> acquire_guard(const Result<linux_impl::InstancePlace>& place) {
    // Turns a failed place into a failed guard, so callers check one Result.
    return place ? linux_impl::InstanceGuard::acquire(place.value())
                 : Result<linux_impl::InstanceGuard>(place.error());
}

// The guard never stops the start: without a place for it the program runs
// unguarded, and says so.
Status set_up(BackendApp& app, SingleInstanceComponent& component) {
    auto place = instance_place(app.context().config.identifier);
    auto guard = acquire_guard(place);
    if (!guard) {
        std::fprintf(stderr, "Norvel: running without the single-instance guard: %s\n",
                     guard.error().message.c_str());
        return {};
    }
    // A non-primary guard means another instance runs: hand over and end, without returning.
    if (!guard->primary()) hand_over_and_exit(place.value());
    // The component's handler moves into the app, which take_guard_again later reuses through
    // serve_hand_overs.
    app.keep_instance_guard(std::move(guard.value()), std::move(component.on_second_instance));
    return {};
}

// An installer that could not be started leaves the program running: the
// guard its clean-up let go is taken again, with the same hand-over handler.
void take_guard_again(BackendApp& app) {
    // Acts only when clean_up let go of a guard since the last check.
    if (!app.take_let_go_guard()) return;
    auto guard = acquire_guard(instance_place(app.context().config.identifier));
    // Another instance may have started since the guard was let go. The program then runs
    // unguarded, and the message tells this case from a failed acquire.
    if (!guard || !guard->primary()) {
        std::fprintf(stderr, "Norvel: running without the single-instance guard: %s\n",
                     guard ? "another instance holds it" : guard.error().message.c_str());
        return;
    }
    app.serve_hand_overs(std::move(guard.value()));
}

Status set_up(BackendApp& app, AutostartComponent& component) {
    auto config_home = linux_impl::xdg_config_home();
    if (!config_home) return config_home.error();
    // Without a configured name, the package name is used.
    std::string name = component.name ? *component.name : app.context().package_info.name;
    auto autostart = std::make_unique<linux_impl::XdgAutostart>(
        config_home.value(), std::move(name), linux_impl::executable_path(),
        std::move(component.args));
    // The single-instance guard is set up first: no other writer of ours runs.
    autostart->remove_stale_temporaries();
    app.set_autostart(std::move(autostart));
    return {};
}

Status set_up(BackendApp& app, NotificationComponent&) {
    auto notifier = gtk::LibnotifyNotifier::create(app.context().config.product_name);
    if (!notifier) return notifier.error();
    app.set_notifier(std::move(notifier.value()));
    return {};
}

Status set_up(BackendApp& app, OpenerComponent&) {
    app.set_opener(std::make_unique<gtk::GioOpener>());
    return {};
}

Status set_up(BackendApp& app, UpdaterComponent&) {
    const auto& components = app.context().config.components;
    const auto found = components.find("updater");
    // A missing "updater" entry passes a null JSON value to read_updater_config.
    auto config = read_updater_config(found == components.end() ? nlohmann::json() : found->second);
    if (!config) return config.error();
    http_global_init();
    // The hooks give the updater the process arguments, app.clean_up, an immediate _exit(0), and
    // take_guard_again for when the program keeps running.
    UpdaterHooks hooks{
        linux_impl::process_args,
        [&app] { app.clean_up(); },
        [] { _exit(0); },
        [&app] { take_guard_again(app); },
    };
    auto updater =
        FeedUpdater::create(std::move(config.value()), app.context().package_info.version,
                            app.context().package_info.release_time, std::move(hooks));
    if (!updater) return updater.error();
    // Old installers are removed only once the updater was created.
    FeedUpdater::remove_finished_installers();
    app.set_updater(std::move(updater.value()));
    return {};
}

}  // namespace

Result<std::unique_ptr<Application>> build_application(Builder builder, Context context) {
    // The components are moved out before the builder is moved into the app.
    std::vector<Component> components = std::move(builder.components);
    // The app is built before GTK starts, so termination signals are caught from here on.
    auto app = std::make_unique<BackendApp>(std::move(builder), std::move(context));

    // On failure the app is destroyed, and its destructor removes the signal sources.
    if (!gtk_init_check(nullptr, nullptr)) {
        return Error{"GTK could not be initialised: cannot open the display"};
    }
    auto web_context = make_web_context(app->context());
    if (!web_context) return web_context.error();
    app->set_web_context(std::move(web_context.value()));
    auto call_key = new_call_key();
    if (!call_key) return call_key.error();
    // The key is stored before register_command_bridge is handed the app.
    app->set_call_key(std::move(call_key.value()));
    gtk::register_command_bridge(app->web_context(), *app);
    gtk::handle_downloads(app->web_context(), *app);

    for (Component& component : components) {
        // Each component goes to the set_up overload for its type, in registration order. The
        // first failure stops the build and leaves later components unset. A second launch ends
        // inside the single-instance set_up.
        Status status = std::visit([&](auto& c) { return set_up(*app, c); }, component);
        if (!status) return status.error();
    }
    return std::unique_ptr<Application>(std::move(app));
}

}  // namespace platform
