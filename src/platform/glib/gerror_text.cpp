#include "platform/glib/gerror_text.h"

#include <gio/gio.h>

#include <cerrno>
#include <optional>

namespace platform::glib {

namespace {

// The errno behind a failed exec: GLib makes each of these codes from one
// errno of the child's execve. Fork, chdir and read failures are left out:
// their code says which step failed, not why.
std::optional<int> spawn_errno(int code) {
    switch (code) {
        case G_SPAWN_ERROR_ACCES: return EACCES;
        case G_SPAWN_ERROR_PERM: return EPERM;
        case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
        case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
        case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
        case G_SPAWN_ERROR_NOENT: return ENOENT;
        case G_SPAWN_ERROR_NOMEM: return ENOMEM;
        case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
        case G_SPAWN_ERROR_LOOP: return ELOOP;
        case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
        case G_SPAWN_ERROR_IO: return EIO;
        case G_SPAWN_ERROR_NFILE: return ENFILE;
        case G_SPAWN_ERROR_MFILE: return EMFILE;
        case G_SPAWN_ERROR_INVAL: return EINVAL;
        case G_SPAWN_ERROR_ISDIR: return EISDIR;
        case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
        default: return std::nullopt;
    }
}

// The one errno that GLib's own errno-to-code function turns into `code`;
// nothing when none or several do (then the code does not tell the errno).
template <class FromErrno>
std::optional<int> only_errno_for(int code, FromErrno from_errno) {
    constexpr int kMaxErrno = 4095;  // the kernel never returns a larger one
    std::optional<int> found;
    for (int e = 1; e <= kMaxErrno; ++e) {
        if (static_cast<int>(from_errno(e)) != code) continue;
        if (found) return std::nullopt;
        found = e;
    }
    return found;
}

std::optional<int> errno_of(const GError& error) {
    if (error.domain == G_SPAWN_ERROR) return spawn_errno(error.code);
    if (error.domain == G_FILE_ERROR) return only_errno_for(error.code, g_file_error_from_errno);
    if (error.domain == G_IO_ERROR) return only_errno_for(error.code, g_io_error_from_errno);
    return std::nullopt;
}

}  // namespace

Error error_from_gerror(const GError* error, const std::string& fallback) {
    if (!error) return Error{fallback};
    if (auto code = errno_of(*error)) return os_error(*code);
    return Error{error->message ? error->message : fallback};
}

}  // namespace platform::glib
