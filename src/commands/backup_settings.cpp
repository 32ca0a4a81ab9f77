#include "commands/backup_settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bridge/command_request.h"
#include "platform/files/files.h"
#include "platform/text/json_text.h"

using nlohmann::json;

namespace {

const platform::Error kUnknownPath{"unknown path"};

// Each level of nesting takes at least two bytes ("[]"), so a value nested
// deeper than this cannot fit. Checked without recursion: writing out a
// value recurses once per level.
constexpr size_t kMaxFittingDepth = kMaxBackupSettingsBytes / 2;

bool nests_deeper_than(const json& value, size_t limit) {
    std::vector<std::pair<const json*, size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return true;
        for (const json& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

std::string compact_settings_text(const json& config) {
    return config.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> parse_settings_text(std::string_view text) {
    // A file edited by hand could nest deeper than writing it out allows.
    if (platform::json_nesting(text, platform::kMaxArgumentNesting) >
        platform::kMaxArgumentNesting)
        return std::nullopt;
    return platform::parse_json_text(text);
}

platform::Result<json> backup_get_config(platform::App& app) {
    auto folder = app.app_data_dir();
    if (!folder) return kUnknownPath;
    auto text = read_text_file(*folder / kBackupSettingsFileName);
    if (!text) return json(nullptr);
    return parse_settings_text(*text).value_or(json(nullptr));
}

platform::Status backup_set_config(platform::App& app, const json& config) {
    const platform::Error too_large{"Yedek ayarı çok büyük."};
    if (nests_deeper_than(config, kMaxFittingDepth)) return too_large;
    const std::string text = compact_settings_text(config);
    if (text.size() > kMaxBackupSettingsBytes) return too_large;
    auto folder = app.app_data_dir();
    if (!folder) return kUnknownPath;
    if (auto made = make_folders(*folder); !made) return made.error();
    return write_file_atomically(*folder / kBackupSettingsFileName, text);
}
