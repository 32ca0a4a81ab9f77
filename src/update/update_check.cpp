/*
 * Runs one update check. It records the check time, stops while an update is pending, asks the
 * feed, holds a DownloadSlot on the shared PendingUpdate while it downloads, then either installs
 * at once or stores the version and package as pending. Each blocking updater call goes through
 * run_blocking in the helpers above it. The lock of PendingUpdate guards only the first test and
 * the final store.
 */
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

// The updater's calls block: each runs on the blocking pool while the
// check waits for it.
using Found = platform::Result<std::optional<platform::Update>>;
using Package = platform::Result<std::vector<uint8_t>>;

asio::awaitable<Found> ask_feed(platform::App& app) {
    platform::Updater& updater = app.updater();
    // The lambda holds references only, so app, update and package must outlive the blocking call;
    // each caller awaits at once, which keeps them on its frame.
    return app.runtime().run_blocking<Found>([&updater] { return updater.check(); });
}

asio::awaitable<Package> download(platform::App& app, const platform::Update& update) {
    platform::Updater& updater = app.updater();
    return app.runtime().run_blocking<Package>(
        [&updater, &update] { return updater.download(update); });
}

asio::awaitable<platform::Status> install(platform::App& app, const platform::Update& update,
                                          const std::vector<uint8_t>& package) {
    platform::Updater& updater = app.updater();
    return app.runtime().run_blocking<platform::Status>(
        [&updater, &update, &package] { return updater.install(update, package); });
}

}  // namespace

asio::awaitable<void> run_update_check(platform::App& app, bool is_startup_check, Clock now) {
    last_update_check.store(now(), std::memory_order_relaxed);

    auto& pending = app.state().get<PendingUpdate>();
    // A pending update stops every check until the page installs it.
    if (holds_pending(pending)) co_return;

    Found found = co_await ask_feed(app);
    if (!found || !found->has_value()) co_return;
    platform::Update update = std::move(**found);

    const DownloadSlot slot(pending);
    // If the slot converts to false, the check ends before any download.
    if (!slot) co_return;
    Package package = co_await download(app, update);
    if (!package) co_return;

    const FirstSeen seen = update_first_seen(app, update.version, now);
    const uint64_t current = now();
    // Clamped at zero, so a clock set behind the first-seen time gives 0. Example: seen 1000 and
    // now 900 gives 0, not a wrapped near-2^64 value.
    const uint64_t age = current > seen.second ? current - seen.second : 0;

    // Example: seen at 0 and a start-up check at 604800 gives age 604800, so the install is
    // forced. Loop and focus checks never force it.
    if (is_startup_check && age >= kForcedInstallAge) {
        (void)app.notifier().show(kInstallingTitle, kInstallingBody);
        // Returns only when the installer did not start; nothing stays pending.
        (void)co_await install(app, update, *package);
        co_return;
    }

    // The notice shows only when this check recorded the version first, so later checks of the
    // same version stay quiet.
    if (seen.newly_recorded) (void)app.notifier().show(kReadyTitle, ready_body(update.version));
    std::lock_guard lock(pending.lock);
    pending.update.emplace(std::move(update), std::move(*package));
}
