#include "commands/backup_dir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/text/utf8.h"

namespace {

constexpr const char* kFolderName = "Norvel Yedek";
constexpr const char* kFormerFolderName = "Kavrano Yedek";

// Never over a folder that appeared meanwhile (a save running beside us may
// have just created it): a plain rename would replace an empty one.
void move_into_place(const std::filesystem::path& former, const std::filesystem::path& current) {
    if (::renameat2(AT_FDCWD, former.c_str(), AT_FDCWD, current.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: check again, as close as we can.
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) ::rename(former.c_str(), current.c_str());
    }
}

}  // namespace

platform::Result<std::filesystem::path> backup_dir(platform::App& app) {
    auto documents = app.document_dir();
    if (!documents) return platform::Error{"unknown path"};
    std::filesystem::path current = *documents / kFolderName;
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0) {
        std::filesystem::path former = *documents / kFormerFolderName;
        if (::stat(former.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) move_into_place(former, current);
    }
    return current;
}

std::string path_text(const std::filesystem::path& path) {
    return platform::utf8_lossy(path.native());
}
