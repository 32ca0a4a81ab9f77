#include "update/update_check.h"

#include <mutex>
#include <utility>

#include "update/first_seen.h"
#include "update/pending_update.h"

std::string ready_body(std::string_view version) {
    return std::string(version) + std::string(kReadyBodyTail);
}

namespace {

bool holds_pending(PendingUpdate& pending) {
    std::lock_guard lock(pending.lock);
    return pending.update.has_value();
}

}  // namespace

void run_update_check(platform::App& app, bool is_startup_check, const Clock& now) {
    last_update_check.store(now(), std::memory_order_relaxed);

    auto& pending = app.state().get<PendingUpdate>();
    // A pending update stops every check until the page installs it.
    if (holds_pending(pending)) return;

    platform::Updater& updater = app.updater();
    auto found = updater.check();
    if (!found || !found->has_value()) return;
    platform::Update update = std::move(**found);

    auto package = updater.download(update);
    if (!package) return;

    const FirstSeen seen = update_first_seen(app, update.version, now);
    const uint64_t current = now();
    const uint64_t age = current > seen.second ? current - seen.second : 0;

    if (is_startup_check && age >= kForcedInstallAge) {
        (void)app.notifier().show(kInstallingTitle, kInstallingBody);
        // Returns only when the installer did not start; nothing stays pending.
        (void)updater.install(update, *package);
        return;
    }

    if (seen.newly_recorded) (void)app.notifier().show(kReadyTitle, ready_body(update.version));
    std::lock_guard lock(pending.lock);
    pending.update.emplace(std::move(update), std::move(*package));
}
