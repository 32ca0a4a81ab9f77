#include "commands/backup_folder_commands.h"

#include <filesystem>
#include <system_error>

#include "commands/backup_dir.h"

platform::Result<std::string> backup_folder(platform::App& app) {
    auto folder = backup_dir(app);
    if (!folder) return folder.error();
    return path_text(*folder);
}

platform::Status backup_open_folder(platform::App& app) {
    auto folder = backup_dir(app);
    if (!folder) return folder.error();
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return platform::os_error(ec);
    return app.opener().open_path(path_text(*folder));
}
