/*
 * Maps each page command name to a runner that reads the call's arguments, calls the command and
 * answers through the call's responder. handle_invoke searches kCommands by exact name;
 * synchronous runners answer before it returns, while the two asynchronous ones are moved with the
 * whole call into a task on the app's runtime. A runner that fails to read an argument rejects
 * with the reader's error and calls nothing.
 */
#include "commands/handler.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args.h"
#include "commands/backup_file.h"
#include "commands/backup_folder_commands.h"
#include "commands/backup_save.h"
#include "commands/backup_settings.h"
#include "commands/desktop_notify.h"
#include "commands/open_external.h"
#include "commands/print_silent.h"
#include "commands/window_commands.h"
#include "platform/app.h"
#include "platform/result.h"
#include "update/update_status.h"

using nlohmann::json;
using platform::Invoke;

namespace {

// ---- answers ----

void answer(platform::Responder& responder, const platform::Status& status) {
    // A successful status resolves with JSON null; a failure rejects with the error's message text
    // only.
    if (status) {
        responder.resolve(nullptr);
    } else {
        responder.reject(status.error().message);
    }
}

// Takes the result by value so a successful value can be moved into the JSON answer instead of
// copied.
template <class T>
void answer(platform::Responder& responder, platform::Result<T> result) {
    if (result) {
        responder.resolve(json(std::move(result).value()));
    } else {
        responder.reject(result.error().message);
    }
}

// The command is never run on this path; the page sees only the reader's message.
void refuse(const Invoke& call, const platform::Error& error) {
    call.responder->reject(error.message);
}

// ---- the commands, each reading its arguments in order ----

void run_window_drag(Invoke& call) { answer(*call.responder, window_drag(*call.app)); }
void run_window_close(Invoke& call) { answer(*call.responder, window_close(*call.app)); }
void run_window_minimize(Invoke& call) { answer(*call.responder, window_minimize(*call.app)); }
void run_window_is_maximized(Invoke& call) {
    answer(*call.responder, window_is_maximized(*call.app));
}
void run_window_toggle_maximize(Invoke& call) {
    answer(*call.responder, window_toggle_maximize(*call.app));
}

void run_open_external(Invoke& call) {
    auto url = read_arg<std::string>(call, "url", json_to_string);
    if (!url) return refuse(call, url.error());
    answer(*call.responder, open_external(*call.app, *url));
}

void run_desktop_notify(Invoke& call) {
    auto title = read_arg<std::string>(call, "title", json_to_string);
    if (!title) return refuse(call, title.error());
    // The title is read first, so a call with both arguments bad is refused with the title's
    // error.
    auto body = read_arg<std::string>(call, "body", json_to_string);
    if (!body) return refuse(call, body.error());
    answer(*call.responder, desktop_notify(*call.app, *title, *body));
}

void run_backup_folder(Invoke& call) { answer(*call.responder, backup_folder(*call.app)); }
void run_backup_open_folder(Invoke& call) {
    answer(*call.responder, backup_open_folder(*call.app));
}
void run_backup_get_config(Invoke& call) {
    answer(*call.responder, backup_get_config(*call.app));
}
void run_backup_set_config(Invoke& call) {
    // json_to_any accepts any JSON value here; the size and depth limits are checked later by
    // backup_set_config.
    auto config = read_arg<json>(call, "config", json_to_any);
    if (!config) return refuse(call, config.error());
    answer(*call.responder, backup_set_config(*call.app, *config));
}
void run_update_status(Invoke& call) {
    call.responder->resolve_json_text(serialize_update_status(update_status(*call.app)));
}
void run_update_install(Invoke& call) { answer(*call.responder, update_install(*call.app)); }

// These two run as tasks on the runtime, so their reading happens there too.
void run_backup_save(Invoke& call) {
    auto files = read_arg<std::vector<BackupFile>>(call, "files", read_backup_files);
    if (!files) return refuse(call, files.error());
    // The request's arguments are no longer needed: only the files' texts,
    // moved out of them, stay while the save runs.
    call.payload = nlohmann::json();
    // The files are moved into backup_save, which takes them by value, so their texts live only as
    // long as the save.
    answer(*call.responder, backup_save(*call.app, std::move(*files)));
}

void run_print_silent(Invoke& call) {
    auto width = read_arg<double>(call, "widthMm", json_to_f64);
    if (!width) return refuse(call, width.error());
    auto height = read_arg<double>(call, "heightMm", json_to_f64);
    if (!height) return refuse(call, height.error());
    auto margin = read_arg<double>(call, "marginMm", json_to_f64);
    if (!margin) return refuse(call, margin.error());
    // Answered later, from the blocking pool.
    print_silent(call.window, *width, *height, *margin,
                 [responder = call.responder](const platform::Status& status) {
                     answer(*responder, status);
                 });
}

// One row of the dispatch table; asynchronous selects running in a runtime task instead of on the
// caller's thread.
struct Command {
    std::string_view name;
    bool asynchronous;
    void (*run)(Invoke& call);
};

// Names are compared exactly and searched in order; each name appears once, so at most one row
// runs per call.
constexpr Command kCommands[] = {
    {"window_drag", false, run_window_drag},
    {"window_close", false, run_window_close},
    {"window_minimize", false, run_window_minimize},
    {"window_is_maximized", false, run_window_is_maximized},
    {"window_toggle_maximize", false, run_window_toggle_maximize},
    {"open_external", false, run_open_external},
    {"desktop_notify", false, run_desktop_notify},
    {"backup_folder", false, run_backup_folder},
    {"backup_open_folder", false, run_backup_open_folder},
    {"backup_get_config", false, run_backup_get_config},
    {"backup_set_config", false, run_backup_set_config},
    {"update_status", false, run_update_status},
    {"update_install", false, run_update_install},
    {"backup_save", true, run_backup_save},
    {"print_silent", true, run_print_silent},
};

}  // namespace

bool handle_invoke(Invoke call) {
    for (const Command& command : kCommands) {
        if (command.name != call.command) continue;
        if (command.asynchronous) {
            // The page's promise stays pending until the task answers;
            // nothing here waits for it.
            platform::App& app = *call.app;
            // The call is moved into the task, so its payload and responder live as long as the
            // task; the app reference is taken first because call is moved in the capture.
            app.runtime().spawn(
                [run = command.run, task_call = std::move(call)]() mutable { run(task_call); });
        } else {
            command.run(call);
        }
        return true;
    }
    // Unknown names return false without touching the responder.
    return false;
}
