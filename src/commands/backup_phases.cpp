#include "commands/backup_phases.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "commands/backup_name.h"
#include "commands/base64_decode.h"

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Create or truncate, write every byte, flush to disk, close: a file renamed
// into place after this survives a power cut whole.
platform::Status write_durably(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return platform::os_error(errno);
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) return platform::os_error(failure);
    return {};
}

// The renames themselves reach the disk only with the folder. A failure here
// is dropped: each name still holds an old or a new file, whole.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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
        if (auto status = decode_base64(file.data, decoded); !status) return status.error();
        std::string().swap(file.data);
        WrittenExport entry{folder / (file.name + std::string(kWritingSuffix)), folder / file.name};
        if (auto status = write_durably(entry.temporary, decoded); !status) {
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
