#include "platform/gtk/notifier.h"

#include <libnotify/notify.h>

#include <memory>
#include <string_view>

#include "platform/glib/gerror_text.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {

namespace {

// D-Bus strings end at a NUL: the server would show only the text before it.
Status check_no_nul(std::string_view what, const std::string& text) {
    if (text.find('\0') == std::string::npos) return {};
    return Error{"the notification's " + std::string(what) +
                 " holds a NUL character, which the notification service cannot carry"};
}

// Asked at each notification: the server may have been replaced meanwhile.
bool server_reads_body_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap; cap = cap->next) {
        if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(caps, g_free);
    return markup;
}

}  // namespace

Result<std::unique_ptr<LibnotifyNotifier>> LibnotifyNotifier::create(const std::string& app_name) {
    if (!notify_init(app_name.c_str())) {
        return Error{"the notification library could not be initialised"};
    }
    return std::unique_ptr<LibnotifyNotifier>(new LibnotifyNotifier());
}

LibnotifyNotifier::~LibnotifyNotifier() { shut_down(); }

void LibnotifyNotifier::shut_down() {
    if (!open_) return;
    open_ = false;
    notify_uninit();
}

Status LibnotifyNotifier::show(const std::string& title, const std::string& body) {
    if (Status checked = check_no_nul("title", title); !checked) return checked;
    if (Status checked = check_no_nul("body", body); !checked) return checked;
    Status result;
    // The update service notifies from runtime threads; libnotify's shared
    // proxy is not safe to create or use from several threads at once.
    run_in_main_context_and_wait([&] {
        if (!open_) {
            result = Error{"the notification service has been shut down"};
            return;
        }
        // A server that reads the body as markup would turn tags and entities
        // into formatting; escaped, every server shows the characters sent.
        std::string shown = body;
        if (server_reads_body_markup()) {
            char* escaped = g_markup_escape_text(body.c_str(), -1);
            shown = escaped;
            g_free(escaped);
        }
        GObjectPtr<NotifyNotification> note(
            notify_notification_new(title.c_str(), shown.c_str(), nullptr));
        GError* raw = nullptr;
        if (!notify_notification_show(note.get(), &raw)) {
            GErrorPtr error(raw);
            result = glib::error_from_gerror(error.get(), "the notification could not be shown");
        }
    });
    return result;
}

}  // namespace platform::gtk
