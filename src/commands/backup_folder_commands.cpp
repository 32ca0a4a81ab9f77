/*
 * Both commands resolve the folder through backup_dir and stop with its error; only the opening
 * one creates the folder before passing its path to the system opener.
 */
#include "commands/backup_folder_commands.h"

#include "commands/backup_dir.h"
#include "platform/files/files.h"

platform::Result<std::string> backup_folder(platform::App& app) {
    auto folder = backup_dir(app);
    if (!folder) return folder.error();
    return path_text(*folder);
}

platform::Status backup_open_folder(platform::App& app) {
    auto folder = backup_dir(app);
    if (!folder) return folder.error();
    if (auto made = make_folders(*folder); !made) return made.error();
    return app.opener().open_path(path_text(*folder));
}
