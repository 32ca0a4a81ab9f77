/*
 * Parses a JSON release feed into an Update when it announces a version newer than the running one
 * and has a package for this platform. Checks run in a fixed order and the first failure returns:
 * object shape, version, platforms, entry, address, then signature. A feed that is not newer, or
 * has no entry for the platform, gives an empty optional rather than an error.
 */
#include "platform/updater/update_feed.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/text/base64.h"
#include "platform/text/json_text.h"

namespace platform {

namespace {

using nlohmann::json;

// Every feed error carries this prefix, so callers see one message shape.
Error unreadable(std::string_view why) {
    return Error{"the update feed cannot be read: " + std::string(why)};
}

std::optional<std::string> optional_text(const json& feed, const char* name) {
    const auto found = feed.find(name);
    if (found == feed.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

Result<std::optional<Update>> read_update_feed(std::string_view body, const Version& current,
                                               std::string_view platform_key) {
    // Text that does not parse becomes a null value, which fails the object test below with the
    // same message as valid JSON of the wrong type.
    const json feed = parse_json_text(body).value_or(json());
    if (!feed.is_object()) return unreadable("not a JSON object");
    const auto version_text = optional_text(feed, "version");
    if (!version_text) return unreadable("no \"version\"");
    const auto version = parse_version(*version_text);
    if (!version) return unreadable("\"" + *version_text + "\" is not a semantic version");
    // Equal is not newer: with current 1.6.0, a feed announcing 1.6.0 gives no update, and a
    // broken platforms block is then never looked at or reported.
    if (!(*version > current)) return std::optional<Update>{};

    const auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object()) return unreadable("no \"platforms\"");
    const auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end()) return std::optional<Update>{};
    if (!entry->is_object()) return unreadable("the platform entry is not an object");

    const auto url = optional_text(*entry, "url");
    if (!url || !url->starts_with("https://"))
        return unreadable("the package address is not https");
    const auto signature = optional_text(*entry, "signature");
    const auto signature_file = signature ? decode_base64(*signature) : std::nullopt;
    if (!signature_file) return unreadable("the signature is not Base64");

    Update update;
    update.version = *version_text;
    update.current_version = current.to_string();
    update.notes = optional_text(feed, "notes");
    update.date = optional_text(feed, "pub_date");
    update.download_url = *url;
    // Holds the decoded signature file text; nothing in this function verifies it.
    update.signature = *signature_file;
    return std::optional<Update>(std::move(update));
}

}  // namespace platform
