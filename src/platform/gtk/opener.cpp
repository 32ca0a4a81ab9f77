/*
 * Opens URLs, and paths turned into file URIs, with GIO's default handler for each, and reports a
 * failed launch as an error Status.
 */
#include "platform/gtk/opener.h"

#include <gio/gio.h>

#include "platform/glib/gerror_text.h"
#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

Status GioOpener::open_url(const std::string& url) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        // Wrapped so the GError is freed once its text has been taken.
        GErrorPtr error(raw);
        return glib::error_from_gerror(error.get(), "no handler could open \"" + url + "\"");
    }
    return {};
}

Status GioOpener::open_path(const std::string& path) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    char* uri = g_file_get_uri(file.get());
    Status result = open_url(uri);
    g_free(uri);
    return result;
}

}  // namespace platform::gtk
