#pragma once
// Reading the updater's settings from the configuration's "updater" entry.

#include <nlohmann/json.hpp>

#include "platform/components.h"
#include "platform/result.h"

namespace platform {

// "endpoints": non-empty array of "https://" addresses; "pubkey": Base64 of a
// minisign public-key file; "windows": optional object whose optional
// "installMode" is "passive" (the default), "basicUi" or "quiet".
// Other keys are ignored. Anything else is an error naming the setting.
Result<UpdaterConfig> read_updater_config(const nlohmann::json& settings);

}  // namespace platform
