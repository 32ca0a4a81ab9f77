/*
 * Scans one folder for leftover files of interrupted writes and removes those that are old enough.
 */
#include "platform/files/stale_files.h"

#include <string>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

void remove_stale_files(const fs::path& folder,
                        const std::function<bool(std::string_view name)>& is_ours,
                        std::chrono::seconds min_age,
                        const std::function<bool(const fs::path& file)>& still_needed) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error while stepping ends the scan; an error on a single entry only skips that entry.
        if (ec) return;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!is_ours(name)) continue;
        std::error_code e;
        // symlink_status does not follow links, so a symlink with a matching name is left alone.
        if (!fs::is_regular_file(fs::symlink_status(path, e))) continue;
        const auto modified = fs::last_write_time(path, e);
        // A file modified within min_age may still be in use by a write, so it is kept.
        if (e || now - modified < min_age) continue;
        if (still_needed && still_needed(path)) continue;
        fs::remove(path, e);
    }
}

}  // namespace platform
