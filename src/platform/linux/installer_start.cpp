#include "platform/linux/installer_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/files.h"

extern char** environ;

namespace platform::linux_impl {

Result<std::filesystem::path> write_private_executable(const std::filesystem::path& folder,
                                                       const std::vector<uint8_t>& bytes) {
    std::string name = (folder / "norvel-update-XXXXXX").string();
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
