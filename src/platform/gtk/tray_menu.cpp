/*
 * Builds a dbusmenu tree for a Menu. export_menu first checks that every check item is a
 * DbusmenuCheckItem, then creates a server at the path and a root item, and appends one item per
 * entry. Each item's activation is connected to a heap Choice that is freed with the connection.
 * Plain entries get a new item, while check entries reuse the item their DbusmenuCheckItem owns.
 * That item's toggle state is the check mark, so set_checked is seen by the panel. On activation a
 * check item's mark flips before on_choice receives the id.
 */
#include "platform/gtk/tray_menu.h"

#include <libdbusmenu-glib/menuitem.h>

#include <utility>

namespace platform::gtk {

namespace {

// Panels read an underscore as the mark of a mnemonic; a doubled one is shown.
std::string dbusmenu_label(const std::string& text) {
    // Each underscore is doubled: "Save_As" becomes "Save__As", which the panel shows as one
    // underscore.
    std::string label;
    for (char c : text) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

GObjectPtr<DbusmenuMenuitem> new_item(const MenuItemConfig& config) {
    GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                   dbusmenu_label(config.text).c_str());
    dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, config.enabled);
    return item;
}

struct Choice {
    std::string id;
    std::shared_ptr<CheckMenuItem> check;  // null for a plain item
    MenuChoice on_choice;
};

void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    const auto& choice = *static_cast<Choice*>(data);
    // A state that cannot be read counts as unchecked, so the item becomes checked; the status of
    // set_checked is ignored.
    if (choice.check) (void)choice.check->set_checked(!choice.check->is_checked().value_or(false));
    choice.on_choice(choice.id);
}

void connect_choice(DbusmenuMenuitem* item, Choice choice) {
    // The Choice is moved to the heap and the destroy notify deletes it when the handler is
    // disconnected or the item goes.
    g_signal_connect_data(
        item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
        new Choice(std::move(choice)),
        [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags{});
}

}  // namespace

DbusmenuCheckItem::DbusmenuCheckItem(MenuItemConfig config, bool checked)
    : config_(std::move(config)), item_(new_item(config_)) {
    dbusmenu_menuitem_property_set(item_.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                   DBUSMENU_MENUITEM_TOGGLE_CHECK);
    (void)set_checked(checked);
}

Result<bool> DbusmenuCheckItem::is_checked() const {
    // Any toggle state other than checked, including an unset one, reads as false.
    return dbusmenu_menuitem_property_get_int(item_.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE) ==
           DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED;
}

Status DbusmenuCheckItem::set_checked(bool checked) {
    // The server sends the change to the panel itself.
    dbusmenu_menuitem_property_set_int(item_.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    return {};
}

Result<ExportedMenu> export_menu(const Menu& menu, const char* object_path, MenuChoice on_choice) {
    // Every entry is checked before anything is created, so a rejected menu leaves no server
    // behind.
    for (const MenuEntry& entry : menu.items) {
        const auto* check = std::get_if<std::shared_ptr<CheckMenuItem>>(&entry);
        if (check && !dynamic_cast<DbusmenuCheckItem*>(check->get())) {
            return Error{"the check item \"" + menu_entry_id(entry) +
                         "\" was not made by this application"};
        }
    }
    ExportedMenu exported{GObjectPtr<DbusmenuServer>(dbusmenu_server_new(object_path)),
                          GObjectPtr<DbusmenuMenuitem>(dbusmenu_menuitem_new())};
    for (const MenuEntry& entry : menu.items) {
        GObjectPtr<DbusmenuMenuitem> item;
        Choice choice{menu_entry_id(entry), nullptr, on_choice};
        if (const auto* plain = std::get_if<MenuItemConfig>(&entry)) {
            item = new_item(*plain);
        } else {
            choice.check = std::get<std::shared_ptr<CheckMenuItem>>(entry);
            // The first loop has already confirmed that this is a DbusmenuCheckItem.
            auto* own = static_cast<DbusmenuCheckItem*>(choice.check.get());
            // An extra reference lets both this GObjectPtr and the check item hold the same menu
            // item.
            item.reset(static_cast<DbusmenuMenuitem*>(g_object_ref(own->item())));
        }
        connect_choice(item.get(), std::move(choice));
        dbusmenu_menuitem_child_append(exported.root.get(), item.get());
    }
    // The root is given to the server only after all its children are appended.
    dbusmenu_server_set_root(exported.server.get(), exported.root.get());
    return exported;
}

}  // namespace platform::gtk
