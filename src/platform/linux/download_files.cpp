/*
 * Places a download without ever overwriting a file. reserve_download_file creates a hidden
 * mkostemp file in the folder, and move_to_free_name moves a file to the first unused of name,
 * name (1) and so on. Each move either takes a free name atomically or reports the collision,
 * which moves on to the next number.
 */
#include "platform/linux/download_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/download_name.h"
#include "platform/files/files.h"

namespace platform::linux_impl {
namespace fs = std::filesystem;

namespace {

// This is the highest suffix tried; after "name (9999)" the move gives up with EEXIST.
constexpr int kMaxNumber = 9999;

// 0, or the errno of a rename that refused to replace anything. File systems
// without RENAME_NOREPLACE get link + unlink, which cannot replace either.
int move_no_replace(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE fails with EEXIST when `to` exists, which the caller reads as "try the next
    // number".
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these errors mean the flag is unsupported; any other, EEXIST included, is returned as
    // it is.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // link also fails with EEXIST on an existing name, so this fall-back cannot replace a file
    // either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

Result<fs::path> reserve_download_file(const fs::path& folder, const std::string& name) {
    if (auto made = make_folders(folder); !made) return made.error();
    // Example: folder/.report.pdf.XXXXXX; mkostemp rewrites the six X characters in place in
    // path's buffer.
    std::string path = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    ::close(fd);
    return fs::path(path);
}

Result<std::string> move_to_free_name(const fs::path& from, const fs::path& folder,
                                      const std::string& name) {
    for (int number = 0; number <= kMaxNumber; ++number) {
        std::string candidate = number == 0 ? name : numbered_name(name, number);
        const int error = move_no_replace(from, folder / candidate);
        if (error == 0) return candidate;
        // Errors other than EEXIST stop the loop instead of trying more numbers.
        if (error != EEXIST) return os_error(error);
    }
    return os_error(EEXIST);
}

}  // namespace platform::linux_impl
