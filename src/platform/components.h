#pragma once
// The components the program registers with the framework.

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
    std::string signature;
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
};

}  // namespace platform
