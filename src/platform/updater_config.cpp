/*
 * Validates the updater settings and copies them into an UpdaterConfig, checking the public key's
 * shape by hand with libsodium's Base64 decoder. The setting is Base64 of a whole key file whose
 * second line is itself Base64, so decode_base64 runs twice: once on the setting and once on the
 * trimmed key line. The first failing check returns its error, prefixed by bad.
 */
#include "platform/updater_config.h"

#include <sodium.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment:";
constexpr std::size_t kPublicKeyBytes = 42;  // "Ed", 8-byte key id, 32-byte Ed25519 key

Error bad(std::string_view what) { return Error{"invalid updater settings: " + std::string(what)}; }

// Standard alphabet with canonical padding; nothing else may follow.
std::optional<std::string> decode_base64(std::string_view text) {
    // Room for the decoded bytes: every 4 characters give at most 3 bytes, plus 3 spare, so 8
    // characters get a 9-byte buffer for at most 6 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t out_len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &out_len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    // Shrinks to the bytes actually written, so the spare zero bytes are not returned.
    out.resize(out_len);
    return out;
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    // Empty or all-whitespace input gives an empty view. For a space, abc and a newline, first is
    // 1 and the last non-space is 3, so the length is 3.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

Status check_public_key(const std::string& pubkey) {
    const auto file = decode_base64(pubkey);
    if (!file) return bad("\"pubkey\" is not valid Base64");

    const std::string_view text = *file;
    const auto first_end = text.find('\n');
    if (first_end == std::string_view::npos ||
        !text.substr(0, first_end).starts_with(kCommentPrefix)) {
        return bad("\"pubkey\" is not a minisign public key (no \"untrusted comment:\" line)");
    }
    std::string_view rest = text.substr(first_end + 1);
    // Only the second line matters here. Without a further newline, find gives npos and the rest
    // is taken whole. Trimming drops a carriage return left by CRLF line ends.
    const auto key_line = trim(rest.substr(0, rest.find('\n')));
    const auto key = decode_base64(key_line);
    // Only the length and the Ed tag are checked; the key id and key bytes are not examined.
    if (!key || key->size() != kPublicKeyBytes || !key->starts_with("Ed")) {
        return bad("\"pubkey\" is not a minisign public key (bad key line)");
    }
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

    // Set before the lookup, so an absent windows object or an absent installMode keeps this
    // default.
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
