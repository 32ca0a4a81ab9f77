/*
 * Checks how error_from_gerror turns a GError into error text. An error whose domain and code
 * stand for exactly one errno must read as that OS error. Every other error keeps GLib's own
 * message, and no error at all gives the fallback. Each case builds a fresh GError with a fixed
 * message, so a kept message shows up as that exact text, and frees it after the check.
 */
#include "platform/glib/gerror_text.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// One table row: the domain and code of the GError to build, plus a label that SCOPED_TRACE prints
// when that row fails.
struct OsErrorCase {
    const char* what;
    GQuark domain;
    int code;
    const char* expected;  // nullptr: GLib's own message is kept
};

TEST(GErrorText, ErrorsOfOneErrnoReadAsOsErrorsOthersKeepTheirMessage) {
    const OsErrorCase cases[] = {
        // A failed exec of the handler program.
        {"spawn noent", G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT,
         "No such file or directory (os error 2)"},
        {"spawn too big", G_SPAWN_ERROR, G_SPAWN_ERROR_TOO_BIG,
         "Argument list too long (os error 7)"},
        {"spawn acces", G_SPAWN_ERROR, G_SPAWN_ERROR_ACCES, "Permission denied (os error 13)"},
        {"spawn noexec", G_SPAWN_ERROR, G_SPAWN_ERROR_NOEXEC, "Exec format error (os error 8)"},
        {"spawn libbad", G_SPAWN_ERROR, G_SPAWN_ERROR_LIBBAD,
         "Accessing a corrupted shared library (os error 80)"},
        // Steps other than the exec say where, not why.
        {"spawn chdir", G_SPAWN_ERROR, G_SPAWN_ERROR_CHDIR, nullptr},
        {"spawn fork", G_SPAWN_ERROR, G_SPAWN_ERROR_FORK, nullptr},
        {"spawn failed", G_SPAWN_ERROR, G_SPAWN_ERROR_FAILED, nullptr},
        {"file noent", G_FILE_ERROR, G_FILE_ERROR_NOENT, "No such file or directory (os error 2)"},
        {"file nospc", G_FILE_ERROR, G_FILE_ERROR_NOSPC, "No space left on device (os error 28)"},
        {"file failed", G_FILE_ERROR, G_FILE_ERROR_FAILED, nullptr},
        {"io not found", G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
         "No such file or directory (os error 2)"},
        {"io timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Connection timed out (os error 110)"},
        // EACCES and EPERM both give PERMISSION_DENIED; ENOSPC and ENOMEM
        // both NO_SPACE; several errnos NOT_SUPPORTED: no one errno to name.
        {"io permission", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, nullptr},
        {"io no space", G_IO_ERROR, G_IO_ERROR_NO_SPACE, nullptr},
        {"io not supported", G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, nullptr},
        {"io failed", G_IO_ERROR, G_IO_ERROR_FAILED, nullptr},
        {"io cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation canceled (os error 125)"},
        // Errors of other libraries carry no errno at all.
        {"dbus", G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, nullptr},
        {"key file", G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_NOT_FOUND, nullptr},
    };
    for (const OsErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The literal message is what every case with a null expected text must get back, so any
        // rewriting by the converter shows as a mismatch.
        GError* error = g_error_new_literal(c.domain, c.code, "the library's own words");
        EXPECT_EQ(platform::glib::error_from_gerror(error, "fallback").message,
                  c.expected ? c.expected : "the library's own words");
        // g_error_new_literal returns an owned error, so each iteration frees its own before
        // building the next.
        g_error_free(error);
    }
}

TEST(GErrorText, NoErrorGivesTheFallback) {
    // A null GError has no message to keep or translate, so the second argument comes back
    // unchanged.
    EXPECT_EQ(platform::glib::error_from_gerror(nullptr, "nothing said").message, "nothing said");
}

}  // namespace
