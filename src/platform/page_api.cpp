// The page-API scripts: the framework's core API and one script per
// component, each run at document start in every frame of a web view. They
// live in scripts/page_api/ and are wrapped and embedded at build time.

#include <span>
#include <string>
#include <vector>

#include "embedded_files.h"
#include "platform/bridge.h"

namespace platform {

namespace {

std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::vector<std::string> page_api_scripts() {
    return {text(embedded::page_api_core_js()), text(embedded::page_api_autostart_js()),
            text(embedded::page_api_notification_js()), text(embedded::page_api_opener_js()),
            text(embedded::page_api_updater_js())};
}

}  // namespace platform
