#pragma once
// The application's immutable description of itself, built once at start-up.

#include <nlohmann/json.hpp>

#include "config/asset_table.h"
#include "norvel_version.h"
#include "platform/context.h"

using AppContext = platform::Context;

inline constexpr const char* kProductName = "Norvel";
inline constexpr const char* kVersionText = NORVEL_VERSION_TEXT;
inline constexpr const char* kIdentifier = "app.kavrano.desktop";
inline constexpr const char* kAppHost = NORVEL_APP_HOST;

// {"endpoints": [feed], "pubkey": key, "windows": {"installMode": "passive"}}
nlohmann::json make_updater_settings(const std::string& host, const std::string& pubkey);

AppContext build_app_context(AssetTable assets);

// What the start-up thread runs.
AppContext load_app_context(AssetTable assets);
