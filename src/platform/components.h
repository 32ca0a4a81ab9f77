#pragma once
// The components the program registers with the framework.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Start at login for the current user.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual Status show(const std::string& title, const std::string& body) = 0;
};

// Opens URLs and folders with the user's default handler.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Status open_url(const std::string& url) = 0;
    virtual Status open_path(const std::string& path) = 0;
};

// A newer version that the updater found on the feed.
struct Update {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string download_url;
    std::string signature;  // the minisign signature file, decoded from the feed
};

// What the updater read from its settings when it was set up.
struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;        // Base64 of a minisign public-key file
    std::string install_mode;  // "passive", "basicUi" or "quiet"
};

class Updater {
public:
    virtual ~Updater() = default;
    virtual const UpdaterConfig& config() const = 0;

    // The feed's newer version for this platform, or none.
    virtual Result<std::optional<Update>> check() = 0;
    // The package, only when its signature verifies with the configured key.
    virtual Result<std::vector<uint8_t>> download(const Update& update) = 0;
    // Verifies again, runs the application's clean-up, starts the installer
    // and ends the process with exit code 0. Returns only when that failed
    // (a fake returns success in place of ending the process).
    virtual Status install(const Update& update, const std::vector<uint8_t>& package) = 0;
};

}  // namespace platform
