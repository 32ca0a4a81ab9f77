#pragma once
// Start at login through an XDG autostart entry in the user's config home.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/components.h"
#include "platform/result.h"

namespace platform::linux_impl {

class XdgAutostart final : public platform::Autostart {
public:
    XdgAutostart(std::filesystem::path config_home, std::string name, std::string exe_path,
                 std::vector<std::string> args);

    platform::Result<bool> is_enabled() override;  // the entry exists and is on
    platform::Status enable() override;            // writes config_home/autostart/<name>.desktop
    platform::Status disable() override;           // removes it; missing is fine
    std::filesystem::path entry_path() const;
    // Start-up: removes what an interrupted enable() left behind beside the
    // entry (see is_entry_temporary).
    void remove_stale_temporaries() const;

private:
    std::filesystem::path config_home_;
    std::string name_;
    std::string exe_path_;
    std::vector<std::string> args_;
};

// One argument of a Desktop Entry Exec line, as written in the file: quoted
// when it holds a reserved character, with '"', '`', '$' and '\' escaped
// inside the quotes and '%' doubled so it cannot become a field code; then
// the key-file escapes ('\' doubled once more, "\n", "\t", "\r") that are
// undone before the Exec line is split.
std::string desktop_exec_quote(std::string_view arg);

// Whether `file_name` is one of the temporary names enable() writes the entry
// `entry_name` through: "." + entry name + "." + decimal pid + "." + eight
// lower-case hex digits.
bool is_entry_temporary(std::string_view file_name, std::string_view entry_name);

// Whether a session starts the entry: desktop tools turn one off by writing
// Hidden=true or X-GNOME-Autostart-enabled=false into its [Desktop Entry].
bool desktop_entry_is_on(std::string_view text);

// The whole entry file as enable() writes it. A program path with a '%' is
// started as "/bin/sh -c 'exec "$0" "$@"' <path> <args>".
std::string desktop_entry_text(const std::string& name, const std::string& exe_path,
                               const std::vector<std::string>& args);

}  // namespace platform::linux_impl
