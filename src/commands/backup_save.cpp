/*
 * Checks a save request against the export rule, makes the backup folder, then runs the write,
 * rename and removal phases in that order and returns the folder path; each phase's error stops
 * the save before the next.
 */
#include "commands/backup_save.h"

#include "commands/backup_dir.h"
#include "commands/backup_name.h"
#include "commands/backup_phases.h"
#include "platform/files/files.h"

namespace {

constexpr size_t kMaxFiles = 4;

bool acceptable(const std::vector<BackupFile>& files) {
    if (files.empty() || files.size() > kMaxFiles) return false;
    for (const BackupFile& file : files) {
        if (!is_backup_file_name(file.name)) return false;
    }
    return true;
}

}  // namespace

platform::Result<std::string> backup_save(platform::App& app, std::vector<BackupFile> files) {
    // Before any file system access: a refused request moves no folder.
    if (!acceptable(files)) return platform::Error{"Geçersiz yedek dosyası."};
    auto folder = backup_dir(app);
    if (!folder) return folder.error();
    if (auto made = make_folders(*folder); !made) return made.error();

    auto written = write_exports(*folder, files);
    if (!written) return written.error();
    if (auto committed = commit_exports(*folder, *written); !committed) return committed.error();
    // The names just saved are the kept ones, so removing older exports never deletes what this
    // save wrote.
    if (auto cleaned = remove_older_exports(*folder, files); !cleaned) return cleaned.error();
    remove_export_leftovers(*folder);
    return path_text(*folder);
}
