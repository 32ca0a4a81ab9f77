/*
 * Chooses where the single-instance socket and its companion path live. The runtime folder is used
 * when the socket path fits a sockaddr_un and the folder can be made. Otherwise the paths go in a
 * fall-back folder named after the identifier, the effective uid and a hash of the runtime path,
 * which must be a non-link folder owned by the effective user. instance_place_in builds both paths
 * from the identifier, an optional session key and suffixes from windows_values.
 */
#include "platform/linux/instance_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/windows_values.h"

namespace platform::linux_impl {

namespace fs = std::filesystem;

namespace {

// Missing ancestors are made first, recursively, each with mode 0700. An existing folder is
// accepted whatever its mode or owner.
Status make_private_dir(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return os_error_in("runtime folder " + dir.string(), ENOTDIR);
        return {};
    }
    if (errno != ENOENT) return os_error_in("runtime folder " + dir.string(), errno);
    const auto parent = dir.parent_path();
    // parent equals dir at "/", and parent is empty for a relative single-component path; either
    // ends the recursion.
    if (!parent.empty() && parent != dir) {
        if (auto st2 = make_private_dir(parent); !st2) return st2;
    }
    // EEXIST is accepted because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error_in("runtime folder " + dir.string(), errno);
    return {};
}

// The fall-back folder sits in a folder that everybody may write to: it must
// be a real folder of ours, not something another user put there first.
Status make_owned_private_dir(const fs::path& dir) {
    // mkdir alone cannot tell whether an existing entry is ours, so the checks below run on an
    // open descriptor.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error_in("single-instance folder " + dir.string(), errno);
    // O_NOFOLLOW makes a symlink at dir fail to open and O_DIRECTORY rejects non-folders, so fstat
    // checks the very folder opened.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return os_error_in("single-instance folder " + dir.string(), errno);
    struct stat st {};
    Status result;
    if (::fstat(fd, &st) != 0) {
        result = os_error_in("single-instance folder " + dir.string(), errno);
    } else if (st.st_uid != ::geteuid()) {
        result = Error{"single-instance folder " + dir.string() + " belongs to another user"};
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        result = os_error_in("single-instance folder " + dir.string(), errno);
    }
    ::close(fd);
    return result;
}

// FNV-1a: stable across runs and builds, which is all the name needs.
uint64_t path_hash(const std::string& text) {
    // This is the 64-bit FNV offset basis; each byte is XORed in and then multiplied by the 64-bit
    // FNV prime, wrapping modulo 2^64.
    uint64_t h = 14695981039346656037ull;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

InstancePlace instance_place_in(const fs::path& folder, const std::string& identifier,
                                const std::string& session_key) {
    // Example: identifier app with session key s1 gives base app.s1, or just app with an empty
    // key; each suffix is then appended.
    const std::string base = session_key.empty() ? identifier : identifier + "." + session_key;
    return InstancePlace{folder / (base + windows_values::kMutexSuffix),
                         folder / (base + windows_values::kWindowTitleSuffix)};
}

bool fits_socket_address(const fs::path& path) {
    // The comparison is strict because sun_path also needs room for the terminating NUL.
    return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

fs::path fallback_instance_folder(const fs::path& runtime_dir, const std::string& identifier,
                                  const fs::path& fallback_root) {
    // Sixteen hex digits for the 64-bit hash, plus the NUL.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(path_hash(runtime_dir.native())));
    // Example: for euid 1000 this gives <root>/app-1000-<16 hex digits>.
    return fallback_root /
           (identifier + "-" + std::to_string(::geteuid()) + "-" + std::string(hash));
}

Result<InstancePlace> choose_instance_place(const fs::path& runtime_dir,
                                            const std::string& identifier,
                                            const std::string& session_key,
                                            const fs::path& fallback_root) {
    InstancePlace place = instance_place_in(runtime_dir, identifier, session_key);
    // The length is checked before make_private_dir, so a runtime folder whose socket path cannot
    // fit is never created.
    Status runtime_ok = fits_socket_address(place.socket)
                            ? make_private_dir(runtime_dir)
                            : Status{Error{"the socket path in " + runtime_dir.string() +
                                           " is too long for a socket address"}};
    if (runtime_ok) return place;

    // The fall-back folder depends only on the runtime path, identifier and euid, so every process
    // in the same situation reaches the same folder.
    const fs::path folder = fallback_instance_folder(runtime_dir, identifier, fallback_root);
    place = instance_place_in(folder, identifier, session_key);
    if (!fits_socket_address(place.socket))
        return Error{runtime_ok.error().message + "; the fall-back path is too long as well"};
    if (auto st = make_owned_private_dir(folder); !st)
        return Error{runtime_ok.error().message + "; " + st.error().message};
    return place;
}

}  // namespace platform::linux_impl
