#pragma once
// A tray menu exported over com.canonical.dbusmenu for the panel to show.

#include <libdbusmenu-glib/server.h>

#include <functional>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/result.h"
#include "platform/tray.h"

namespace platform::gtk {

// A check item whose mark lives in its exported menu item.
class DbusmenuCheckItem final : public CheckMenuItem {
public:
    DbusmenuCheckItem(MenuItemConfig config, bool checked);

    const MenuItemConfig& config() const override { return config_; }
    Result<bool> is_checked() const override;
    Status set_checked(bool checked) override;

    DbusmenuMenuitem* item() const { return item_.get(); }

private:
    MenuItemConfig config_;
    GObjectPtr<DbusmenuMenuitem> item_;
};

// Told the id of each item the user chose, after a check item's mark flipped.
using MenuChoice = std::function<void(const std::string& id)>;

struct ExportedMenu {
    GObjectPtr<DbusmenuServer> server;
    GObjectPtr<DbusmenuMenuitem> root;
};

// Serves the menu at object_path on the session bus. Its check items must
// be this backend's.
Result<ExportedMenu> export_menu(const Menu& menu, const char* object_path, MenuChoice on_choice);

}  // namespace platform::gtk
