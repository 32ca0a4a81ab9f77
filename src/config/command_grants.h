#pragma once
// The page commands the framework lets through: the fifteen commands of the
// command handler, from the window "main", for the local app origin and for
// https pages of the web application's host.

#include <array>
#include <string>
#include <string_view>

#include "platform/grants.h"

// In ascending order of name.
inline constexpr std::array<std::string_view, 15> kCommandNames = {
    "backup_folder",       "backup_get_config", "backup_open_folder",     "backup_save",
    "backup_set_config",   "desktop_notify",    "open_external",          "print_silent",
    "update_install",      "update_status",     "window_close",           "window_drag",
    "window_is_maximized", "window_minimize",   "window_toggle_maximize",
};

// "allow-" or "deny-" and the command name with '-' for '_'.
std::string permission_name(std::string_view prefix, std::string_view command);

// The remote pattern: "https://" + host + "/*".
std::string remote_grant_pattern(std::string_view host);

platform::CommandGrants build_command_grants(std::string_view host);
