#pragma once
// The updater: the release feed over HTTPS, the package downloaded whole and
// checked against its minisign signature, and the installer's start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/result.h"
#include "platform/text/semver.h"
#include "platform/updater/http_get.h"
#include "platform/updater/minisign.h"

namespace platform {

inline constexpr std::size_t kMaxFeedBytes = 1024 * 1024;
inline constexpr std::size_t kMaxPackageBytes = 512 * 1024 * 1024;

// Feed: 30 s to connect, under 1 KiB/s for 30 s ends it, 60 s in all.
HttpLimits feed_limits();
// Package: the same, but no total time: a slow line may take long.
HttpLimits package_limits();

struct UpdaterHooks {
    std::function<std::vector<std::string>()> args;  // the program's, program first
    std::function<void()> clean_up;                  // the application's
    std::function<void()> end_process;               // exit code 0; does not return
    // After clean_up, when the installer could not be started: the program
    // runs on, so it takes back what clean_up let go.
    std::function<void()> undo_clean_up;
};

class FeedUpdater final : public Updater {
public:
    // Fails when the configured public key cannot be read. `released_at` is
    // the running release's own time: only packages signed later are taken.
    static Result<std::unique_ptr<FeedUpdater>> create(UpdaterConfig config, Version running,
                                                       uint64_t released_at, UpdaterHooks hooks);

    const UpdaterConfig& config() const override { return config_; }
    Result<std::optional<Update>> check() override;
    Result<std::vector<uint8_t>> download(const Update& update) override;
    Status install(const Update& update, const std::vector<uint8_t>& package) override;

    // The installer's arguments: the install mode's flag, then the program's
    // own arguments without the program.
    std::vector<std::string> installer_args() const;

    // Start-up: the packages that earlier installs wrote, once their
    // installers have ended, go from the temporary folder.
    static void remove_finished_installers();

private:
    FeedUpdater(UpdaterConfig config, Version running, uint64_t released_at, UpdaterHooks hooks,
                MinisignPublicKey key);

    UpdaterConfig config_;
    Version running_;
    uint64_t released_at_;
    UpdaterHooks hooks_;
    MinisignPublicKey key_;
};

}  // namespace platform
