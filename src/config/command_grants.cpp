#include "config/command_grants.h"

#include <algorithm>
#include <vector>

#include "platform/fatal.h"

std::string permission_name(std::string_view prefix, std::string_view command) {
    std::string name(prefix);
    name += '-';
    for (char c : command) name += c == '_' ? '-' : c;
    return name;
}

std::string remote_grant_pattern(std::string_view host) {
    return "https://" + std::string(host) + "/*";
}

namespace {

bool is_window_command(std::string_view command) { return command.starts_with("window_"); }

}  // namespace

platform::CommandGrants build_command_grants(std::string_view host) {
    platform::CommandGrants grants;

    platform::PermissionManifest own;
    own.name = platform::kAppManifestKey;
    for (auto command : kCommandNames) {
        std::string id = permission_name("allow", command);
        own.permissions[id] = platform::Permission{id, {std::string(command)}, {}};
    }
    for (auto command : kCommandNames) {
        std::string id = permission_name("deny", command);
        own.permissions[id] = platform::Permission{id, {}, {std::string(command)}};
    }
    // The framework's and the components' own catalogues are left out: none of
    // them is granted, so carrying them would change nothing that is admitted.
    grants.manifests[own.name] = std::move(own);

    auto remote = platform::parse_url_pattern(remote_grant_pattern(host));
    if (!remote) platform::fatal("the remote grant pattern does not parse");

    auto entry = [](platform::GrantContext context) {
        return platform::CommandGrant{std::move(context), {"main"}, {}};
    };
    const platform::GrantContext local{true, std::nullopt};
    const platform::GrantContext remote_ctx{false, remote};

    // Two grants for the window "main", in this order: the local origin alone
    // for the window commands, then local and remote for all fifteen.
    for (auto command : kCommandNames) {
        std::vector<platform::CommandGrant>& list = grants.allowed[std::string(command)];
        if (is_window_command(command)) list.push_back(entry(local));
        list.push_back(entry(local));
        list.push_back(entry(remote_ctx));
    }
    grants.has_app_manifest = true;
    return grants;
}
