#pragma once
// The notification-area icon with its context menu. The application keeps a
// built icon for the life of the process and calls its handlers on the main
// thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "platform/result.h"

namespace platform {

class App;

struct MenuItemConfig {
    std::string id;
    std::string text;
    bool enabled = true;
};

// A check item's mark, shared between the menu and whoever sets it. Like a
// native check item, a click on it flips the mark before the menu handler
// runs.
class CheckMenuItem {
public:
    virtual ~CheckMenuItem() = default;
    virtual const MenuItemConfig& config() const = 0;
    virtual Result<bool> is_checked() const = 0;
    virtual Status set_checked(bool checked) = 0;
};

// A plain item is its settings; a check item is made by the application.
using MenuEntry = std::variant<MenuItemConfig, std::shared_ptr<CheckMenuItem>>;

struct Menu {
    std::vector<MenuEntry> items;
};

const std::string& menu_entry_id(const MenuEntry& entry);

struct MenuEvent {
    std::string id;  // the chosen item's
};

enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };

struct TrayRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const TrayRect&) const = default;
};

namespace tray_event {
struct Click {
    std::string id;
    PhysicalPosition position;  // the pointer's, on the screen
    TrayRect rect;              // the icon's; empty where the platform does not tell
    MouseButton button = MouseButton::left;
    MouseButtonState state = MouseButtonState::up;
};
struct DoubleClick {
    std::string id;
    PhysicalPosition position;
    TrayRect rect;
    MouseButton button = MouseButton::left;
};
struct Enter {
    std::string id;
    PhysicalPosition position;
    TrayRect rect;
};
struct Move {
    std::string id;
    PhysicalPosition position;
    TrayRect rect;
};
struct Leave {
    std::string id;
    PhysicalPosition position;
    TrayRect rect;
};
}  // namespace tray_event

using TrayIconEvent = std::variant<tray_event::Click, tray_event::DoubleClick, tray_event::Enter,
                                   tray_event::Move, tray_event::Leave>;

using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;
using TrayIconEventHandler = std::function<void(App&, const TrayIconEvent&)>;

// What App::build_tray_icon makes. Starts with the platform's defaults.
struct TrayIconBuilder {
    explicit TrayIconBuilder(std::string icon_id) : id(std::move(icon_id)) {}

    std::string id;
    std::optional<std::string> tooltip;
    std::optional<Image> icon;  // none: the icon has no image
    std::optional<Menu> menu;
    bool menu_on_left_click = true;  // the right button always opens the menu
    MenuEventHandler on_menu_event;
    TrayIconEventHandler on_tray_icon_event;
};

// Why a menu cannot be shown: an item without an id, or two with one id.
std::optional<Error> menu_problem(const Menu& menu);

}  // namespace platform
