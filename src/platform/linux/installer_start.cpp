#include "platform/linux/installer_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files/files.h"
#include "platform/files/stale_files.h"

extern char** environ;

namespace platform::linux_impl {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallerPrefix = "norvel-update-";
constexpr std::size_t kRandomChars = 6;  // the XXXXXX of mkostemp

bool same_file(const fs::path& link, const struct stat& file) {
    struct stat st {};
    return ::stat(link.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Whether a process has the file open or runs it: an installer script is
// read through an open descriptor while it runs, a program is its process's
// executable. Processes of other users are not ours to look into.
bool open_in_a_process(const struct stat& file) {
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (same_file(proc->path() / "exe", file)) return true;
        std::error_code e;
        for (fs::directory_iterator fd(proc->path() / "fd", e); !e && fd != end; fd.increment(e)) {
            if (same_file(fd->path(), file)) return true;
        }
    }
    return false;
}

// One that write_private_executable gives.
bool is_installer_name(std::string_view name) {
    if (name.size() != kInstallerPrefix.size() + kRandomChars ||
        !name.starts_with(kInstallerPrefix))
        return false;
    return std::all_of(name.begin() + kInstallerPrefix.size(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Another user's, or one that an installer still reads or runs.
bool still_needed(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return true;
    return st.st_uid != ::geteuid() || open_in_a_process(st);
}

}  // namespace

void remove_finished_installers(const fs::path& folder) {
    remove_stale_files(folder, is_installer_name, kStaleTemporaryAge, still_needed);
}

Result<std::filesystem::path> write_private_executable(const std::filesystem::path& folder,
                                                       const std::vector<uint8_t>& bytes) {
    std::string name = (folder / (std::string(kInstallerPrefix) + "XXXXXX")).string();
    // O_EXCL with a random name: nobody else can have made it or linked it.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Status status =
        ::fchmod(fd, 0700) == 0 && ::write_all(fd, text) ? Status() : Status(os_error(errno));
    if (status && ::fsync(fd) != 0) status = os_error(errno);
    if (::close(fd) != 0 && status) status = os_error(errno);
    if (!status) {
        ::unlink(name.c_str());
        return status.error();
    }
    return std::filesystem::path(name);
}

Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::function<void()>& clean_up) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    clean_up();
    pid_t pid = 0;
    // Reports a failed exec too (the child tells before it would run).
    const int error =
        ::posix_spawn(&pid, argv_text[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) return os_error(error);
    return {};
}

}  // namespace platform::linux_impl
