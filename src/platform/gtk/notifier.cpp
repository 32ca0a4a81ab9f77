#include "platform/gtk/notifier.h"

#include <libnotify/notify.h>

#include <memory>

#include "platform/glib/gerror_text.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {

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
    Status result;
    // The update service notifies from runtime threads; libnotify's shared
    // proxy is not safe to create or use from several threads at once.
    run_in_main_context_and_wait([&] {
        if (!open_) {
            result = Error{"the notification service has been shut down"};
            return;
        }
        GObjectPtr<NotifyNotification> note(
            notify_notification_new(title.c_str(), body.c_str(), nullptr));
        GError* raw = nullptr;
        if (!notify_notification_show(note.get(), &raw)) {
            GErrorPtr error(raw);
            result = glib::error_from_gerror(error.get(), "the notification could not be shown");
        }
    });
    return result;
}

}  // namespace platform::gtk
