#pragma once
// The page's backup settings: one JSON value of at most 4096 bytes, kept as
// compact JSON in "yedek-ayari.json" in the application data folder.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/data_files.h"
#include "platform/app.h"
#include "platform/result.h"

inline constexpr size_t kMaxBackupSettingsBytes = 4096;

// The stored value; null when there is none or it does not read as exactly
// one JSON value. Fails only with "unknown path".
platform::Result<nlohmann::json> backup_get_config(platform::App& app);

// Replaces the stored value whole; a failed write keeps the one before.
platform::Status backup_set_config(platform::App& app, const nlohmann::json& config);

// The stored form: no white space, keys in byte order, strict UTF-8.
std::string compact_settings_text(const nlohmann::json& config);

// Exactly one JSON value, JSON white space around it only (a byte-order mark
// is none); nothing otherwise.
std::optional<nlohmann::json> parse_settings_text(std::string_view text);
