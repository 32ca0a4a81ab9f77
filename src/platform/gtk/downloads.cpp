#include "platform/gtk/downloads.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files/download_name.h"
#include "platform/gtk/application.h"
#include "platform/linux/download_files.h"
#include "platform/linux/xdg_dirs.h"

namespace platform::gtk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDoneTitle = "İndirme tamamlandı";
constexpr const char* kFailedTitle = "İndirme başarısız";

// One download, from the engine's start to its end; owned by the download.
struct Download {
    BackendApp& app;
    std::string name;  // the safe form of the page's suggestion
    fs::path folder;
    fs::path temp;  // empty until the destination is decided
    bool failed = false;
};

void notify(const Download& d, const char* title, const std::string& body) {
    (void)d.app.notifier().show(title, body);  // nobody to tell when this fails
}

// The engine writes to "<destination>.wkdownload" and renames that over the
// destination when complete: both names are ours to remove.
void remove_temp(const Download& d) {
    if (d.temp.empty()) return;
    ::unlink(d.temp.c_str());
    ::unlink((d.temp.string() + ".wkdownload").c_str());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto& d = *static_cast<Download*>(data);
    d.name = safe_download_name(suggested ? suggested : "");
    auto folder = linux_impl::xdg_download_dir();
    auto temp = folder ? linux_impl::reserve_download_file(*folder, d.name)
                       : Result<fs::path>(folder.error());
    if (!temp) {
        d.failed = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    d.folder = *folder;
    d.temp = *temp;
    // The destination is our own empty placeholder. Without leave to
    // overwrite, the engine fails on an existing destination and deletes it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, d.temp.c_str());
    return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
    static_cast<Download*>(data)->failed = true;
}

// Comes after "failed" as well.
void on_finished(WebKitDownload*, gpointer data) {
    auto& d = *static_cast<Download*>(data);
    if (!d.failed) {
        auto placed = linux_impl::move_to_free_name(d.temp, d.folder, d.name);
        if (placed) {
            notify(d, kDoneTitle, *placed);
            return;
        }
    }
    remove_temp(d);
    notify(d, kFailedTitle, d.name.empty() ? std::string(kFallbackDownloadName) : d.name);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* d = new Download{*static_cast<BackendApp*>(data), {}, {}, {}, false};
    g_object_set_data_full(G_OBJECT(download), "norvel-download", d,
                           [](gpointer p) { delete static_cast<Download*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), d);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), d);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), d);
}

}  // namespace

void handle_downloads(WebKitWebContext* web_context, BackendApp& app) {
    g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), &app);
}

}  // namespace platform::gtk
