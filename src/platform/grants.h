#pragma once
// Which page commands the framework lets through, and from where.

#include <map>
#include <optional>
#include <string>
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
    bool local = true;                   // the local app origin
    std::optional<UrlPattern> remote;    // set when !local
};

struct CommandGrant {
    GrantContext context;
    std::vector<std::string> windows;    // glob patterns on the window label
    std::vector<std::string> webviews;   // glob patterns on the web view label
};

// The framework's fixed key for the application's own manifest; it sorts first.
inline constexpr const char* kAppManifestKey = "__app__";

struct CommandGrants {
    std::map<std::string, PermissionManifest> manifests;
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    bool has_app_manifest = false;
};

}  // namespace platform
