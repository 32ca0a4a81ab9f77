/*
 * Copies each embedded script's bytes unchanged into a new string on every call.
 */
#include "shell/page_scripts.h"

#include "embedded_files.h"

namespace {

std::string text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::string offline_banner_script() { return text(embedded::offline_banner_js()); }

std::string title_bar_script() { return text(embedded::title_bar_js()); }
