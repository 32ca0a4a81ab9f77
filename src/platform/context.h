#pragma once
// What the framework takes from the application at build time. The program
// fills one of these once (see config/app_context.h) and hands it over.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/assets.h"
#include "platform/geometry.h"
#include "platform/grants.h"
#include "platform/text/semver.h"

namespace platform {

struct SecurityConfig {
    std::optional<std::string> csp;  // none: nothing is added to served pages
    bool freeze_prototype = false;
    bool isolation = false;
    bool asset_protocol = false;
};

struct AppConfig {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
    std::string frontend_dist;
    std::vector<nlohmann::json> windows;  // windows made from configuration
    std::optional<nlohmann::json> tray_icon;
    SecurityConfig security;
    bool with_global_page_api = false;
    std::vector<std::string> bundle_icons;
    std::map<std::string, nlohmann::json> components;  // component name -> settings
    std::string webview_install_mode;
};

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
    uint64_t release_time = 0;  // whole Unix seconds, a build setting
};

struct Context {
    AppConfig config;
    std::unique_ptr<Assets> assets;
    std::optional<Image> default_window_icon;
    PackageInfo package_info;
    CommandGrants grants;
    std::vector<std::string> page_api_scripts;
};

}  // namespace platform
