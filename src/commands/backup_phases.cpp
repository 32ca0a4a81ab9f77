/*
 * Carries a save's files through the folder in three calls that backup_save makes in order:
 * write_exports decodes each Base64 text into a temporary file named with kWritingSuffix,
 * commit_exports renames those temporaries onto their final names, and remove_older_exports
 * deletes every other export. The leftover helpers find temporaries that interrupted saves left
 * behind and remove the stale ones.
 */
#include "commands/backup_phases.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "commands/backup_name.h"
#include "platform/files/files.h"
#include "platform/files/stale_files.h"
#include "platform/text/base64.h"

namespace {

// Best effort: unlink failures are ignored, so a temporary that cannot be removed stays as a
// leftover for remove_export_leftovers.
void remove_temporaries(const std::vector<WrittenExport>& written) {
    for (const WrittenExport& entry : written) ::unlink(entry.temporary.c_str());
}

bool is_kept(std::string_view name, const std::vector<BackupFile>& kept) {
    for (const BackupFile& file : kept) {
        if (file.name == name) return true;
    }
    return false;
}

}  // namespace

platform::Result<std::vector<WrittenExport>> write_exports(const std::filesystem::path& folder,
                                                           std::vector<BackupFile>& files) {
    std::vector<WrittenExport> written;
    std::string decoded;
    for (BackupFile& file : files) {
        if (auto status = platform::decode_base64(file.data, decoded); !status)
            return status.error();
        // Swapping with an empty string frees the Base64 buffer now, unlike clear(), so only the
        // decoded copy of this file stays in memory.
        std::string().swap(file.data);
        // Example: "Norvel-Alis-Listesi-1.xlsx" is written as
        // "Norvel-Alis-Listesi-1.xlsx.yaziliyor" and later renamed to its own name.
        WrittenExport entry{folder / (file.name + std::string(kWritingSuffix)), folder / file.name};
        if (auto status = write_file_durably(entry.temporary, decoded); !status) {
            ::unlink(entry.temporary.c_str());
            remove_temporaries(written);
            return status.error();
        }
        written.push_back(std::move(entry));
    }
    return written;
}

platform::Status commit_exports(const std::filesystem::path& folder,
                                const std::vector<WrittenExport>& written) {
    platform::Status status;
    for (const WrittenExport& entry : written) {
        // A failure here leaves earlier files renamed and later ones as temporaries; the folder is
        // still synced for the renames that did happen.
        if (std::rename(entry.temporary.c_str(), entry.final.c_str()) != 0) {
            status = platform::os_error(errno);
            break;
        }
    }
    sync_folder(folder);
    return status;
}

platform::Status remove_older_exports(const std::filesystem::path& folder,
                                      const std::vector<BackupFile>& kept) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return platform::os_error(errno);
    const int dir_fd = ::dirfd(dir);
    // The listing's own order; an entry that cannot be read ends it.
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // A directory of such a name fails to unlink and stays.
        if (is_backup_file_name(name) && !is_kept(name, kept)) ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
    return {};
}

bool is_export_leftover(std::string_view name) {
    return name.size() > kWritingSuffix.size() && name.ends_with(kWritingSuffix) &&
           is_backup_file_name(name.substr(0, name.size() - kWritingSuffix.size()));
}

void remove_export_leftovers(const std::filesystem::path& folder) {
    // A save running beside this one may be writing a temporary of its own;
    // only one left untouched for a while belongs to no save.
    platform::remove_stale_files(folder, is_export_leftover);
}
