#pragma once
// Desktop notifications through the freedesktop notification service.

#include <memory>
#include <string>

#include "platform/components.h"
#include "platform/result.h"

namespace platform::gtk {

class LibnotifyNotifier final : public Notifier {
public:
    // notify_init with the application name; notify_uninit on destruction.
    static Result<std::unique_ptr<LibnotifyNotifier>> create(const std::string& app_name);
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    // Callable from any thread: libnotify is only used with the main loop's
    // context held, so its calls never overlap.
    Status show(const std::string& title, const std::string& body) override;

    // At the end of the main loop: notify_uninit; later show() calls fail.
    void shut_down();

private:
    LibnotifyNotifier() = default;
    bool open_ = true;  // main thread only
};

}  // namespace platform::gtk
