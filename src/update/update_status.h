#pragma once
// The page's view of the pending update and its install.

#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/result.h"

inline constexpr const char* kNothingToInstall = "Kurulacak güncelleme yok.";

struct UpdateStatus {
    std::string current;               // the running version
    std::optional<std::string> ready;  // the pending version
    std::optional<std::string> notes;  // its release notes
};

// Reads PendingUpdate and leaves it as it was.
UpdateStatus update_status(platform::App& app);

// {"current":...,"ready":...,"notes":...} in that order, no white space;
// absent values are null.
std::string serialize_update_status(const UpdateStatus& status);

// Takes the pending update out and installs it: on success the process ends;
// on failure the updater's text comes back and nothing stays pending.
platform::Status update_install(platform::App& app);
