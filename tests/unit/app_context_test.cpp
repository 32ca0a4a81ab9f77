/*
 * Checks the application context built from the embedded asset table, and the command grants built
 * for a remote host. It covers identity and configuration, the updater settings object, the
 * default window icon, embedded file lookup, the permission and grant tables, URL pattern parsing,
 * and version parsing and order. Each test builds a fresh context through built(), so no state
 * passes between tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/app_context.h"
#include "config/command_grants.h"
#include "platform/text/semver.h"

namespace {

AppContext built() { return build_app_context(make_embedded_asset_table()); }

TEST(AppContext, IdentityAndConfiguration) {
    AppContext ctx = built();
    EXPECT_EQ(ctx.config.product_name, "Norvel");
    EXPECT_EQ(ctx.config.main_binary_name, "Norvel");
    // The project's version as CMakeLists.txt gives it, not a copy of it.
    EXPECT_EQ(ctx.config.version, NORVEL_PROJECT_VERSION);
    EXPECT_EQ(ctx.config.identifier, "app.kavrano.desktop");
    EXPECT_EQ(ctx.config.frontend_dist, "../dist");
    EXPECT_TRUE(ctx.config.windows.empty());
    EXPECT_FALSE(ctx.config.tray_icon.has_value());
    EXPECT_FALSE(ctx.config.security.csp.has_value());
    EXPECT_TRUE(ctx.config.with_global_page_api);
    EXPECT_EQ(
        ctx.config.bundle_icons,
        (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"}));

    // Compared first as a parsed version and then as text, so the version both parses and prints
    // back unchanged.
    ASSERT_TRUE(ctx.package_info.version == *platform::parse_version(NORVEL_PROJECT_VERSION));
    EXPECT_EQ(ctx.package_info.version.to_string(), NORVEL_PROJECT_VERSION);
    EXPECT_EQ(ctx.package_info.name, "Norvel");
    EXPECT_EQ(ctx.package_info.description, "Norvel masaüstü uygulaması");
    EXPECT_EQ(ctx.package_info.package_name, "kavrano");
    // An empty authors string is expected, not an absent one.
    EXPECT_EQ(ctx.package_info.authors, "");
}

TEST(AppContext, UpdaterSettingsHaveExactlyThreeKeys) {
    AppContext ctx = built();
    // The updater is the only configured component.
    ASSERT_EQ(ctx.config.components.size(), 1u);
    const nlohmann::json& settings = ctx.config.components.at("updater");
    std::set<std::string> keys;
    for (auto& [key, value] : settings.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"endpoints", "pubkey", "windows"}));
    EXPECT_EQ(
        settings["endpoints"],
        nlohmann::json::array({std::string("https://") + NORVEL_APP_HOST + "/indir/latest.json"}));
    EXPECT_EQ(settings["windows"], (nlohmann::json{{"installMode", "passive"}}));
    EXPECT_EQ(settings["pubkey"], NORVEL_UPDATE_PUBKEY);
    // The exact dump also pins key order: nlohmann::json keeps object keys sorted, so endpoints,
    // pubkey and windows come out alphabetically, with no spaces.
    EXPECT_EQ(settings.dump(), std::string(R"({"endpoints":["https://)") + NORVEL_APP_HOST +
                                   R"(/indir/latest.json"],"pubkey":")" + NORVEL_UPDATE_PUBKEY +
                                   R"(","windows":{"installMode":"passive"}})");
}

TEST(AppContext, DefaultWindowIconComesFromTheExecutable) {
    AppContext ctx = built();
    ASSERT_TRUE(ctx.default_window_icon.has_value());
    // 32 by 32 pixels at 4 bytes each makes 4096 bytes of RGBA.
    EXPECT_EQ(ctx.default_window_icon->width, 32u);
    EXPECT_EQ(ctx.default_window_icon->height, 32u);
    EXPECT_EQ(ctx.default_window_icon->rgba.size(), 32u * 32u * 4u);
}

TEST(AppContext, ServesTheEmbeddedFiles) {
    AppContext ctx = built();
    ASSERT_TRUE(ctx.assets);
    EXPECT_TRUE(ctx.assets->find_asset("/index.html").has_value());
    // A path with no file behind it is not found, so lookup does not fall back to index.html.
    EXPECT_FALSE(ctx.assets->find_asset("/app").has_value());
}

TEST(CommandGrants, OwnManifestHasAnAllowAndADenyPermissionPerCommand) {
    platform::CommandGrants grants = build_command_grants("panel.example");
    ASSERT_TRUE(grants.has_app_manifest);
    // The app's own manifest sorts first among the manifests.
    ASSERT_EQ(grants.manifests.begin()->first, platform::kAppManifestKey);
    const auto& own = grants.manifests.at(platform::kAppManifestKey);
    EXPECT_FALSE(own.default_set.has_value());
    ASSERT_EQ(own.permissions.size(), 30u);
    // Allow permissions sort before deny permissions, each in command order.
    auto it = own.permissions.begin();
    // Walks the permissions in map order: every allow entry first, then every deny entry, each in
    // the order of kCommandNames.
    for (auto command : kCommandNames) {
        EXPECT_EQ(it->first, permission_name("allow", command));
        EXPECT_EQ(it->second.allowed_commands, std::vector<std::string>{std::string(command)});
        EXPECT_TRUE(it->second.denied_commands.empty());
        ++it;
    }
    for (auto command : kCommandNames) {
        EXPECT_EQ(it->first, permission_name("deny", command));
        EXPECT_EQ(it->second.denied_commands, std::vector<std::string>{std::string(command)});
        EXPECT_TRUE(it->second.allowed_commands.empty());
        ++it;
    }
    // Underscores in a command name become hyphens in its permission name.
    EXPECT_EQ(permission_name("allow", "window_toggle_maximize"), "allow-window-toggle-maximize");
}

TEST(CommandGrants, GrantTable) {
    platform::CommandGrants grants = build_command_grants("panel.example");
    EXPECT_TRUE(grants.denied.empty());
    // at() below throws if any name in kCommandNames lacks an entry list.
    ASSERT_EQ(grants.allowed.size(), 15u);
    for (auto command : kCommandNames) {
        SCOPED_TRACE(std::string(command));
        const auto& entries = grants.allowed.at(std::string(command));
        // Window commands: local, local, remote; the others: local, remote.
        std::vector<bool> locals;
        for (const auto& e : entries) {
            locals.push_back(e.context.local);
            EXPECT_EQ(e.windows, std::vector<std::string>{"main"});
            EXPECT_TRUE(e.webviews.empty());
            // Only remote contexts carry a pattern. It is the host given to build_command_grants,
            // with https, any path, query and fragment, and no port.
            if (!e.context.local) {
                ASSERT_TRUE(e.context.remote.has_value());
                EXPECT_EQ(e.context.remote->protocol, "https");
                EXPECT_EQ(e.context.remote->hostname, "panel.example");
                EXPECT_EQ(e.context.remote->port, "");
                EXPECT_EQ(e.context.remote->pathname, "/*");
                EXPECT_EQ(e.context.remote->search, "*");
                EXPECT_EQ(e.context.remote->hash, "*");
            }
        }
        if (command.starts_with("window_")) {
            EXPECT_EQ(locals, (std::vector<bool>{true, true, false}));
        } else {
            EXPECT_EQ(locals, (std::vector<bool>{true, false}));
        }
    }
}

TEST(UrlPattern, EmptyPartsBecomeWildcards) {
    struct Case {
        const char* text;
        const char* pathname;
        const char* search;
        const char* hash;
        const char* port;
    } cases[] = {
        {"https://h.example", "*", "*", "*", ""},
        {"https://h.example/", "*", "*", "*", ""},
        {"https://h.example/*", "/*", "*", "*", ""},
        {"https://h.example:8443/a?b#c", "/a", "b", "c", "8443"},
        {"https://h.example/a?#", "/a", "*", "*", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = platform::parse_url_pattern(c.text);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->hostname, "h.example");
        EXPECT_EQ(p->pathname, c.pathname);
        EXPECT_EQ(p->search, c.search);
        EXPECT_EQ(p->hash, c.hash);
        EXPECT_EQ(p->port, c.port);
    }
    // A pattern needs a scheme and a host; an empty host between :// and the path is refused.
    EXPECT_FALSE(platform::parse_url_pattern("no scheme").has_value());
    EXPECT_FALSE(platform::parse_url_pattern("https:///path").has_value());
}

TEST(Version, ParsesAndOrders) {
    auto v = platform::parse_version("1.5.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 5u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_TRUE(v->pre.empty());
    EXPECT_TRUE(v->build.empty());

    // Each entry is below the next by semantic-version precedence. A prerelease comes before its
    // release, numeric identifiers compare as numbers (beta.2 < beta.11), a numeric identifier
    // comes before an alphanumeric one (alpha.1 < alpha.beta), and 1.10.0 comes after 1.5.1.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.4.9",
                               "1.5.0",       "1.5.1",         "1.10.0",
                               "2.0.0"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(ascending[i]);
        EXPECT_LT(*platform::parse_version(ascending[i]),
                  *platform::parse_version(ascending[i + 1]));
    }
    // Build metadata after + takes no part in comparison.
    EXPECT_TRUE(*platform::parse_version("1.5.0+build.7") == *platform::parse_version("1.5.0"));

    // Refused: too few or too many parts, leading zeros in a number or a numeric prerelease, an
    // empty prerelease or build after - or +, a v prefix, non-digits, an empty part, and a major
    // too large to hold.
    for (const char* bad : {"", "1", "1.5", "1.5.0.0", "01.5.0", "1.5.0-", "1.5.0-01", "v1.5.0",
                            "1.5.x", "1.5.0+", "1..0", "99999999999999999999.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::parse_version(bad).has_value());
    }
}

}  // namespace
