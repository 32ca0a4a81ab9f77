/*
 * Checks a tray menu before it is shown: a check entry must hold an item, every id must be
 * non-empty, and no id may repeat an earlier one.
 */
#include "platform/tray.h"

#include <set>

namespace platform {

const std::string& menu_entry_id(const MenuEntry& entry) {
    if (const auto* item = std::get_if<MenuItemConfig>(&entry)) return item->id;
    return std::get<std::shared_ptr<CheckMenuItem>>(entry)->config().id;
}

std::optional<Error> menu_problem(const Menu& menu) {
    std::set<std::string, std::less<>> seen;
    for (const MenuEntry& entry : menu.items) {
        // Tested before menu_entry_id, which dereferences the check item's pointer.
        if (const auto* check = std::get_if<std::shared_ptr<CheckMenuItem>>(&entry);
            check && !*check) {
            return Error{"a menu entry holds no check item"};
        }
        const std::string& id = menu_entry_id(entry);
        if (id.empty()) return Error{"a menu item has no id"};
        // Events name the item by id alone.
        if (!seen.insert(id).second) return Error{"two menu items have the id \"" + id + "\""};
    }
    return std::nullopt;
}

}  // namespace platform
