#pragma once
// Which page commands the framework lets through, and from where.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Permission {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

struct PermissionManifest {
    std::string name;
    std::map<std::string, Permission> permissions;
    std::optional<std::vector<std::string>> default_set;
};

// A URL pattern as components; "*" stands for any value of a component.
struct UrlPattern {
    std::string protocol;
    std::string hostname;
    std::string port;
    std::string pathname;
    std::string search;
    std::string hash;
};

// From "https://host/*"-style text; a missing or empty query or fragment and a
// missing, empty or "/" path become "*". Nothing on text it cannot read.
std::optional<UrlPattern> parse_url_pattern(const std::string& text);

struct GrantContext {
    bool local = true;                 // the local app origin
    std::optional<UrlPattern> remote;  // set when !local
};

struct CommandGrant {
    GrantContext context;
    std::vector<std::string> windows;   // glob patterns on the window label
    std::vector<std::string> webviews;  // glob patterns on the web view label
};

// The framework's fixed key for the application's own manifest; it sorts first.
inline constexpr const char* kAppManifestKey = "__app__";

struct CommandGrants {
    std::map<std::string, PermissionManifest> manifests;
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    bool has_app_manifest = false;
};

struct Url;

// Who calls a page command, as the engine reports it (never as the page says).
struct Caller {
    std::string window_label;
    std::string webview_label;
    bool local = false;        // a page of the local app origin
    const Url* url = nullptr;  // the remote page's URL; null for local callers
};

// The check before any handler runs: a matching denied entry refuses, else a
// matching allowed entry admits; nothing matching refuses.
bool command_allowed(const CommandGrants& grants, std::string_view command, const Caller& caller);

// "Command X not allowed by ACL", X as the page sent it.
std::string acl_rejection(std::string_view command);

// A glob where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace platform
