/*
 * Validates the updater settings object and copies it into an UpdaterConfig, stopping at the first
 * bad setting with a message that names it. Endpoints are checked and kept in array order. The
 * public key is only decoded and parsed to prove its shape. The install mode falls back to
 * passive.
 */
#include "platform/updater/updater_config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/base64.h"
#include "platform/updater/minisign.h"

namespace platform {

namespace {

Error bad(std::string_view what) { return Error{"invalid updater settings: " + std::string(what)}; }

// Decodes the Base64 setting to key-file text and lets parse_minisign_public_key judge it. The
// parsed key is dropped, since only success matters, and a parse failure's message is folded into
// the settings error.
Status check_public_key(const std::string& pubkey) {
    const auto file = decode_base64(pubkey);
    if (!file) return bad("\"pubkey\" is not valid Base64");
    auto key = parse_minisign_public_key(*file);
    if (!key) return bad("\"pubkey\" is not a minisign public key (" + key.error().message + ")");
    return {};
}

}  // namespace

Result<UpdaterConfig> read_updater_config(const nlohmann::json& settings) {
    if (!settings.is_object()) return bad("expected an object");

    UpdaterConfig config;

    const auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty()) {
        return bad("\"endpoints\" must be a non-empty array of addresses");
    }
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) return bad("every endpoint must be a string");
        const auto& url = endpoint.get_ref<const std::string&>();
        if (!url.starts_with("https://")) {
            return bad("endpoint \"" + url + "\" does not use https");
        }
        config.endpoints.push_back(url);
    }

    const auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string()) {
        return bad("\"pubkey\" must be a string");
    }
    config.pubkey = pubkey->get<std::string>();
    if (auto checked = check_public_key(config.pubkey); !checked) return checked.error();

    // Set before the lookup so that a missing windows object or a missing installMode both leave
    // passive.
    config.install_mode = "passive";
    if (const auto windows = settings.find("windows"); windows != settings.end()) {
        if (!windows->is_object()) return bad("\"windows\" must be an object");
        if (const auto mode = windows->find("installMode"); mode != windows->end()) {
            if (!mode->is_string()) return bad("\"installMode\" must be a string");
            const auto& name = mode->get_ref<const std::string&>();
            if (name != "passive" && name != "basicUi" && name != "quiet") {
                return bad("unknown \"installMode\" \"" + name + "\"");
            }
            config.install_mode = name;
        }
    }
    return config;
}

}  // namespace platform
