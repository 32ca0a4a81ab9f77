#pragma once
// A tray icon as a freedesktop StatusNotifierItem: an object on the session
// bus that the panel's watcher is told about, with its menu over dbusmenu.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/app.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tray_menu.h"
#include "platform/result.h"
#include "platform/tray.h"

namespace platform::gtk {

struct ItemNames {
    std::string id;     // the Id property: which program's icon this is
    std::string title;  // the Title property
};

class StatusNotifierItem {
public:
    // Serves the item on the bus and registers it with every watcher that
    // appears, now or later; without a watcher there is simply no icon.
    static Result<std::unique_ptr<StatusNotifierItem>> create(App& app, GDBusConnection* bus,
                                                              TrayIconBuilder builder,
                                                              ItemNames names);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

private:
    struct Callbacks;

    StatusNotifierItem(App& app, GDBusConnection* bus, TrayIconBuilder builder, ItemNames names);
    void register_with_watcher();
    void emit_clicks(MouseButton button, GVariant* parameters);

    App& app_;
    GObjectPtr<GDBusConnection> bus_;
    TrayIconBuilder builder_;
    ItemNames names_;
    std::string bus_name_;
    ExportedMenu menu_;
    guint object_id_ = 0;
    guint name_owner_id_ = 0;
    guint watch_id_ = 0;
    bool name_owned_ = false;
    bool watcher_present_ = false;
};

}  // namespace platform::gtk
