// The exported tray menu: labels as panels read them, the check item's mark
// in its exported item, and a click as the panel sends it.

#include <gtest/gtest.h>
#include <libdbusmenu-glib/menuitem.h>

#include <string>
#include <vector>

#include "platform/gtk/tray_menu.h"

namespace {

using platform::MenuItemConfig;
using platform::gtk::DbusmenuCheckItem;

std::vector<DbusmenuMenuitem*> children(DbusmenuMenuitem* root) {
    std::vector<DbusmenuMenuitem*> out;
    for (GList* l = dbusmenu_menuitem_get_children(root); l; l = l->next)
        out.push_back(static_cast<DbusmenuMenuitem*>(l->data));
    return out;
}

std::string label(DbusmenuMenuitem* item) {
    const char* text = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL);
    return text ? text : "";
}

int mark(DbusmenuMenuitem* item) {
    return dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE);
}

// The server connects to the session bus on its own: give it one that does
// not exist, so that no bus gets started for the test.
void no_session_bus() {
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvel-test-bus", TRUE);
}

void click(DbusmenuMenuitem* item) {
    dbusmenu_menuitem_handle_event(item, DBUSMENU_MENUITEM_EVENT_ACTIVATED, g_variant_new_int32(0),
                                   0);
}

TEST(TrayMenuExport, ItemsInOrderWithTheCheckMarkAndClicks) {
    no_session_bus();
    auto check = std::make_shared<DbusmenuCheckItem>(MenuItemConfig{"startup", "Başlat"}, true);
    platform::Menu menu{
        {MenuItemConfig{"open", "Aç_kapa"}, check, MenuItemConfig{"quit", "Çıkış", false}}};
    std::vector<std::pair<std::string, bool>> chosen;
    auto exported = platform::gtk::export_menu(menu, "/MenuTest", [&](const std::string& id) {
        chosen.emplace_back(id, check->is_checked().value());
    });
    ASSERT_TRUE(exported.ok());
    auto items = children(exported->root.get());
    ASSERT_EQ(items.size(), 3u);
    // An underscore would mark a mnemonic: it is doubled to be shown.
    EXPECT_EQ(label(items[0]), "Aç__kapa");
    EXPECT_EQ(label(items[1]), "Başlat");
    EXPECT_EQ(label(items[2]), "Çıkış");
    EXPECT_FALSE(dbusmenu_menuitem_property_get_bool(items[2], DBUSMENU_MENUITEM_PROP_ENABLED));
    EXPECT_STREQ(dbusmenu_menuitem_property_get(items[1], DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE),
                 DBUSMENU_MENUITEM_TOGGLE_CHECK);
    EXPECT_EQ(mark(items[1]), DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);

    ASSERT_TRUE(check->set_checked(false).ok());
    EXPECT_EQ(mark(items[1]), DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);

    // The mark flips before the handler hears of the click, as a native
    // check item's does.
    click(items[1]);
    click(items[0]);
    EXPECT_EQ(chosen,
              (std::vector<std::pair<std::string, bool>>{{"startup", true}, {"open", true}}));
    EXPECT_EQ(mark(items[1]), DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
}

struct ForeignCheck : platform::CheckMenuItem {
    MenuItemConfig settings{"x", "X"};
    const MenuItemConfig& config() const override { return settings; }
    platform::Result<bool> is_checked() const override { return false; }
    platform::Status set_checked(bool) override { return {}; }
};

TEST(TrayMenuExport, ACheckItemOfAnotherMakerIsRefused) {
    no_session_bus();
    platform::Menu menu{{std::make_shared<ForeignCheck>()}};
    auto exported = platform::gtk::export_menu(menu, "/MenuTest2", [](const std::string&) {});
    ASSERT_FALSE(exported.ok());
    EXPECT_EQ(exported.error().message, "the check item \"x\" was not made by this application");
}

}  // namespace
