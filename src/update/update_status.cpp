/*
 * Gives the page its view of PendingUpdate. update_status copies the running version, plus the
 * pending version and notes under the lock. serialize_update_status turns that into JSON, and
 * update_install takes the pending pair out and installs it.
 */
#include "update/update_status.h"

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "update/pending_update.h"

UpdateStatus update_status(platform::App& app) {
    auto& pending = app.state().get<PendingUpdate>();
    std::lock_guard lock(pending.lock);
    UpdateStatus status{app.context().package_info.version.to_string(), std::nullopt, std::nullopt};
    if (pending.update) {
        status.ready = pending.update->first.version;
        status.notes = pending.update->first.notes;
    }
    return status;
}

std::string serialize_update_status(const UpdateStatus& status) {
    const auto text_or_null = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json object;
    object["current"] = status.current;
    object["ready"] = text_or_null(status.ready);
    object["notes"] = text_or_null(status.notes);
    // A compact dump that replaces invalid UTF-8 instead of throwing, so bad notes text cannot
    // fail the call.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

platform::Status update_install(platform::App& app) {
    auto& pending = app.state().get<PendingUpdate>();
    std::optional<std::pair<platform::Update, std::vector<uint8_t>>> taken;
    {
        std::lock_guard lock(pending.lock);
        // The pair leaves PendingUpdate under the lock, and the lock is released before the
        // blocking install runs.
        taken = std::exchange(pending.update, std::nullopt);
    }
    if (!taken) return platform::Error{kNothingToInstall};
    return app.updater().install(taken->first, taken->second);
}
