/*
 * Assembles the application's context at start-up: the framework configuration with its updater
 * settings, the embedded asset table, the default window icon, package information and the page
 * command grants. make_updater_settings supplies one https feed on the app host together with the
 * built-in public key. load_app_context only forwards to build_app_context.
 */
#include "config/app_context.h"

#include <memory>

#include "config/command_grants.h"
#include "config/default_icon.h"
#include "config/update_public_key.h"
#include "embedded_files.h"
#include "platform/bridge.h"
#include "platform/fatal.h"
#include "platform/windows_values.h"

nlohmann::json make_updater_settings(const std::string& host, const std::string& pubkey) {
    return nlohmann::json{
        {"endpoints", nlohmann::json::array({"https://" + host + "/indir/latest.json"})},
        {"pubkey", pubkey},
        {"windows", {{"installMode", "passive"}}},
    };
}

AppContext build_app_context(AssetTable assets) {
    AppContext ctx;

    platform::AppConfig& config = ctx.config;
    config.product_name = kProductName;
    config.main_binary_name = kProductName;
    config.version = kVersionText;
    config.identifier = kIdentifier;
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    config.with_global_page_api = true;
    config.webview_install_mode = platform::windows_values::kWebviewInstallMode;
    // The feed is fixed to kAppHost and the key to the build's built-in one.
    config.components["updater"] = make_updater_settings(kAppHost, built_in_update_public_key());

    // The context takes the table onto the heap and owns it from here on.
    ctx.assets = std::make_unique<AssetTable>(std::move(assets));

    // There is no large-icon metric here; the Windows default size stands in.
    ctx.default_window_icon = load_default_window_icon(
        embedded::window_icon_ico(), platform::windows_values::kDefaultLargeIconSize,
        platform::windows_values::kDefaultLargeIconSize);

    // A version text that does not parse ends the program through fatal, so package_info always
    // holds a parsed version.
    auto version = platform::parse_version(kVersionText);
    if (!version) platform::fatal("the program's version does not parse");
    ctx.package_info =
        platform::PackageInfo{kProductName, *version, "", "Norvel masaüstü uygulaması", "kavrano"};
    ctx.package_info.release_time = built_in_release_time();

    // The grants are built for the same host that the updater feed uses.
    ctx.grants = build_command_grants(kAppHost);
    ctx.page_api_scripts = platform::page_api_scripts();
    return ctx;
}

AppContext load_app_context(AssetTable assets) { return build_app_context(std::move(assets)); }
