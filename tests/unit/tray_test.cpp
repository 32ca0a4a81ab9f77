/*
 * Checks the tray that the shell builds on a fake app: the "main" icon and its three-entry menu
 * from setup_app and build_main_tray, what the menu and icon handlers do, menu id validation and
 * the RGBA to ARGB pixmap conversion. The TrayTest fixture points the fake app at a scratch data
 * folder, and its set_up writes the "ilk-acilis" file before running setup_app so that the tray
 * exists. Tests then drive the handlers through FakeApp's choose_menu_item, send_tray_icon_event
 * or the stored on_menu_event. They read the outcome from fake window logs, fake autostart
 * counters, exit_code and files in the data folder. Cases that need different fakes build a fresh
 * FakeApp inside their loop.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/argb_pixmap.h"
#include "platform/testing/fake_app.h"
#include "platform/tray.h"
#include "scratch_dir.h"
#include "shell/setup.h"
#include "shell/tray.h"
#include "test_files.h"

namespace fs = std::filesystem;
using platform::CheckMenuItem;
using platform::MenuItemConfig;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::TrayIconEvent;
using platform::testing::FakeApp;
using platform::testing::FakeCheckMenuItem;
namespace tray_event = platform::tray_event;

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only a path; the folder itself is made by set_up or by the test that needs it.
        data_dir = scratch.path / "app.kavrano.desktop";
        app.app_data = data_dir;
        app.arguments = {"/usr/bin/Norvel"};
    }

    // The setup step, as on a later start (no first-run enable in the way).
    void set_up() {
        fs::create_directories(data_dir);
        std::ofstream(data_dir / "ilk-acilis") << "norvel";
        // A failed ASSERT returns from set_up only, not from the test that called it.
        ASSERT_TRUE(setup_app(app).ok());
        ASSERT_NE(app.tray_icon(), nullptr);
    }

    // A window's event handler holds the window: let go of both.
    void drop_windows() {
        for (auto& [label, window] : app.windows) window->event_handler = nullptr;
        // With the handlers cleared first, emptying the map leaves nothing holding the windows.
        app.windows.clear();
    }

    // at(0) throws if no check item was built; after one set_up the startup item is the only one,
    // as SetupBuildsTheIconWithItsMenu asserts.
    FakeCheckMenuItem& startup_item() { return *app.check_items.at(0); }

    // Members are destroyed in reverse order of declaration, so app goes before scratch.
    ScratchDir scratch;
    fs::path data_dir;
    FakeApp app;
};

// A flat, comparable view of one menu entry; check tells a check item from a plain item.
struct Entry {
    std::string id;
    std::string text;
    bool check;
    bool enabled;
    bool operator==(const Entry&) const = default;
};

// Keeps the menu's order, so the comparison also checks where each item sits.
std::vector<Entry> entries(const platform::Menu& menu) {
    std::vector<Entry> out;
    for (const platform::MenuEntry& entry : menu.items) {
        if (const auto* item = std::get_if<MenuItemConfig>(&entry)) {
            out.push_back({item->id, item->text, false, item->enabled});
        } else {
            // An entry that is not a plain config is read as a check item through its config().
            const auto& config = std::get<std::shared_ptr<CheckMenuItem>>(entry)->config();
            out.push_back({config.id, config.text, true, config.enabled});
        }
    }
    return out;
}

TEST_F(TrayTest, SetupBuildsTheIconWithItsMenu) {
    // Two pixels by one row, four RGBA bytes each: eight bytes.
    platform::Image image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Set before set_up, since the icon is taken while the tray is built.
    app.ctx.default_window_icon = image;
    set_up();
    const platform::TrayIconBuilder& icon = *app.tray_icon();
    EXPECT_EQ(icon.id, "main");
    EXPECT_EQ(icon.tooltip, std::optional<std::string>("Norvel"));
    // Setup turns off the left-click menu that main_tray_builder leaves on, which leaves left
    // clicks to the icon event handler.
    EXPECT_FALSE(icon.menu_on_left_click);
    ASSERT_TRUE(icon.icon);
    EXPECT_EQ(icon.icon->rgba, image.rgba);
    EXPECT_TRUE(icon.on_menu_event);
    EXPECT_TRUE(icon.on_tray_icon_event);
    ASSERT_TRUE(icon.menu);
    const std::vector<Entry> expected{
        {"open", "Norvel'yu aç", false, true},
        {"startup", "Windows açılınca başlat", true, true},
        {"quit", "Çıkış", false, true},
    };
    EXPECT_EQ(entries(*icon.menu), expected);
    // The menu's check item is the one the handler sets.
    ASSERT_EQ(app.check_items.size(), 1u);
    // Compares addresses, so a copy with the same contents would fail.
    EXPECT_EQ(std::get<std::shared_ptr<CheckMenuItem>>(icon.menu->items[1]).get(),
              app.check_items[0].get());
}

// With no default window icon set, the tray is built without an image.
TEST_F(TrayTest, WithoutADefaultIconTheTrayHasNoImage) {
    set_up();
    EXPECT_FALSE(app.tray_icon()->icon);
}

TEST(MainTrayBuilder, IsTheIconMainWithThePlatformDefaults) {
    platform::TrayIconBuilder builder = main_tray_builder();
    EXPECT_EQ(builder.id, "main");
    // Defaults only: no tooltip and no menu until the shell adds them.
    EXPECT_FALSE(builder.tooltip);
    EXPECT_FALSE(builder.menu);
    EXPECT_TRUE(builder.menu_on_left_click);
}

TEST_F(TrayTest, StartupMarkAtCreationFollowsTheComponent) {
    // checked is the expected mark; a failed read counts as not enabled even when the stored flag
    // is on.
    struct Case {
        const char* what;
        bool enabled;
        bool read_fails;
        bool checked;
    } cases[] = {
        {"on", true, false, true},
        {"off", false, false, false},
        {"unreadable", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeApp fresh;
        fresh.fake_autostart.enabled = c.enabled;
        if (c.read_fails) fresh.fake_autostart.is_enabled_error = platform::Error{"unreadable"};
        ASSERT_TRUE(build_main_tray(fresh).ok());
        ASSERT_EQ(fresh.check_items.size(), 1u);
        EXPECT_EQ(fresh.check_items[0]->checked, c.checked);
        // Building only reads the autostart state; it never switches it.
        EXPECT_EQ(fresh.fake_autostart.enable_calls + fresh.fake_autostart.disable_calls, 0);
    }
}

// The tray comes after the main window and its event handler: a failing tray
// fails the setup with its own text, with the window and handler in place;
// a failing window leaves no tray.
TEST_F(TrayTest, TrayStepsComeAfterTheWindowAndFailTheSetup) {
    // Written once for all cases, since every fresh app below shares this data_dir.
    fs::create_directories(data_dir);
    std::ofstream(data_dir / "ilk-acilis") << "norvel";
    struct Case {
        const char* what;
        bool window_fails;
        bool item_fails;
        bool icon_fails;
        std::string error;
    } cases[] = {
        {"check item", false, true, false, "no check item"},
        {"icon", false, false, true, "no icon"},
        {"window", true, false, false, "fake app: window creation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeApp fresh;
        fresh.app_data = data_dir;
        fresh.fail_create_window = c.window_fails;
        if (c.item_fails) fresh.check_item_error = platform::Error{"no check item"};
        if (c.icon_fails) fresh.tray_icon_error = platform::Error{"no icon"};
        platform::Status status = setup_app(fresh);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, c.error);
        // No case leaves a recorded icon, whichever step failed.
        EXPECT_TRUE(fresh.tray_icons.empty());
        if (!c.window_fails) {
            auto window = fresh.fake_window("main");
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->event_handler);
        } else {
            // A window failure stops setup before any check item exists.
            EXPECT_TRUE(fresh.check_items.empty());
        }
    }
}

TEST_F(TrayTest, OpenShowsRestoresAndFocusesTheWindow) {
    set_up();
    auto window = app.fake_window("main");
    window->visible = false;
    window->minimized = true;
    window->fail.show = true;  // an error is dropped; the rest still runs
    window->log.clear();
    app.choose_menu_item("open");
    // The log keeps the failed show as well, then the other two calls in this order.
    EXPECT_EQ(window->log, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
    // Open never quits.
    EXPECT_FALSE(app.exit_code);
}

TEST_F(TrayTest, StartupSwitchesAndTheMarkShowsWhatTheComponentReports) {
    // enables and disables are the expected call counts, now_enabled the autostart state
    // afterwards and mark the expected check mark; e.g. "on, disable fails" tries one disable,
    // stays enabled and so keeps the mark.
    struct Case {
        const char* what;
        bool enabled;
        bool read_fails;
        bool enable_fails;
        bool disable_fails;
        bool mark_fails;
        int enables, disables;
        bool now_enabled;
        bool mark;
    } cases[] = {
        {"on: turned off", true, false, false, false, false, 0, 1, false, false},
        {"off: turned on", false, false, false, false, false, 1, 0, true, true},
        {"off, enable fails", false, false, true, false, false, 1, 0, false, false},
        {"on, disable fails", true, false, false, true, false, 0, 1, true, true},
        // Unreadable: enabling is tried, and the mark is cleared.
        {"unreadable", false, true, false, false, false, 1, 0, true, false},
        // The mark cannot be set: only the menu's own flip shows.
        {"mark fails", false, false, false, false, true, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeApp fresh;
        auto& autostart = fresh.fake_autostart;
        autostart.enabled = c.enabled;
        ASSERT_TRUE(build_main_tray(fresh).ok());
        FakeCheckMenuItem& mark = *fresh.check_items.at(0);
        // Errors are set only after the tray is built, so creation succeeds and the first mark
        // follows c.enabled.
        if (c.read_fails) autostart.is_enabled_error = platform::Error{"unreadable"};
        if (c.enable_fails) autostart.enable_error = platform::Error{"no"};
        if (c.disable_fails) autostart.disable_error = platform::Error{"no"};
        if (c.mark_fails) mark.set_checked_error = platform::Error{"no"};
        const bool before = mark.checked;
        fresh.choose_menu_item("startup");
        EXPECT_EQ(autostart.enable_calls, c.enables);
        EXPECT_EQ(autostart.disable_calls, c.disables);
        EXPECT_EQ(autostart.enabled, c.now_enabled);
        // With set_checked failing, the mark keeps the menu's own flip: from off, before is false
        // and the mark ends true.
        EXPECT_EQ(mark.checked, c.mark_fails ? !before : c.mark);
        // One set_checked attempt per click, whether or not it succeeds.
        ASSERT_EQ(mark.set_checked_calls.size(), 1u);
        EXPECT_FALSE(fresh.exit_code);
    }
}

TEST_F(TrayTest, StartupTwiceComesBackToWhereItWas) {
    set_up();
    // Starts from off, so the first click enables and checks, the second disables and unchecks.
    app.fake_autostart.enabled = false;
    app.choose_menu_item("startup");
    EXPECT_TRUE(startup_item().checked);
    app.choose_menu_item("startup");
    EXPECT_FALSE(startup_item().checked);
    EXPECT_FALSE(app.fake_autostart.enabled);
}

TEST_F(TrayTest, QuitSavesThePlacementAndExitsZeroShownOrHidden) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "shown" : "hidden");
        set_up();
        // Removes the last round's file so the comparison sees only this round's save.
        fs::remove(data_dir / "pencere.json");
        auto window = app.fake_window("main");
        window->visible = visible;
        // A negative x is written as a signed number.
        window->position = {-40, 25};
        window->size = {1280, 720};
        // Clears the last round's exit so each round proves its own quit.
        app.exit_code.reset();
        app.choose_menu_item("quit");
        EXPECT_EQ(app.exit_code, std::optional<int>(0));
        EXPECT_EQ(slurp(data_dir / "pencere.json"),
                  R"({"x":-40,"y":25,"width":1280,"height":720,"maximized":false})");
        drop_windows();
        // A second "main" icon on the same app is refused (ASecondIconWithTheSameIdIsRefused), so
        // the next round's set_up needs these gone; the check item goes too so startup_item stays
        // at index 0.
        app.tray_icons.clear();
        app.check_items.clear();
    }
}

TEST_F(TrayTest, QuitWithoutTheWindowStillExitsZero) {
    set_up();
    drop_windows();
    app.choose_menu_item("quit");
    EXPECT_EQ(app.exit_code, std::optional<int>(0));
    // No window means no placement to save, and no file appears.
    EXPECT_FALSE(fs::exists(data_dir / "pencere.json"));
}

TEST_F(TrayTest, OtherMenuIdsDoNothing) {
    set_up();
    auto window = app.fake_window("main");
    window->visible = false;
    window->log.clear();
    // Counting reads shows that unknown ids do not even look at the autostart state.
    const int reads = app.fake_autostart.is_enabled_calls;
    // Ids match exactly: case, a trailing space or newline, and other words all miss.
    for (const char* id : {"", "Open", "quit ", "startup\n", "exit", "main"}) {
        SCOPED_TRACE(id);
        // Calls the stored handler directly so ids that are not in the menu can be sent.
        app.tray_icon()->on_menu_event(app, platform::MenuEvent{id});
    }
    EXPECT_TRUE(window->log.empty());
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(app.exit_code);
    EXPECT_EQ(app.fake_autostart.is_enabled_calls, reads);
    EXPECT_FALSE(fs::exists(data_dir / "pencere.json"));
}

TEST_F(TrayTest, OnlyTheLeftButtonsReleaseShowsTheWindow) {
    set_up();
    auto window = app.fake_window("main");
    const platform::PhysicalPosition at{1900, 10};
    const platform::TrayRect rect{{1890, 0}, {24, 24}};
    struct Case {
        const char* what;
        TrayIconEvent event;
        bool shows;
    } cases[] = {
        {"left up", tray_event::Click{"main", at, rect, MouseButton::left, MouseButtonState::up},
         true},
        {"left down",
         tray_event::Click{"main", at, rect, MouseButton::left, MouseButtonState::down}, false},
        {"right up", tray_event::Click{"main", at, rect, MouseButton::right, MouseButtonState::up},
         false},
        {"right down",
         tray_event::Click{"main", at, rect, MouseButton::right, MouseButtonState::down}, false},
        {"middle up",
         tray_event::Click{"main", at, rect, MouseButton::middle, MouseButtonState::up}, false},
        {"left double", tray_event::DoubleClick{"main", at, rect, MouseButton::left}, false},
        {"right double", tray_event::DoubleClick{"main", at, rect, MouseButton::right}, false},
        {"enter", tray_event::Enter{"main", at, rect}, false},
        {"move", tray_event::Move{"main", at, rect}, false},
        {"leave", tray_event::Leave{"main", at, rect}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before each case, since a case that shows the window changes these.
        window->visible = false;
        window->minimized = true;
        window->log.clear();
        app.send_tray_icon_event(c.event);
        EXPECT_EQ(window->visible, c.shows);
        // Nothing at all is called on the window for events that do not show it.
        EXPECT_EQ(window->log.empty(), !c.shows);
        EXPECT_FALSE(app.exit_code);
    }
}

// Press, release, the second press as a double click, its release: the two
// releases show the window, the double click itself adds nothing.
TEST_F(TrayTest, ADoubleClickShowsTheWindowByItsReleases) {
    set_up();
    auto window = app.fake_window("main");
    window->visible = false;
    window->log.clear();
    using tray_event::Click;
    for (const TrayIconEvent& e : std::vector<TrayIconEvent>{
             Click{"main", {}, {}, MouseButton::left, MouseButtonState::down},
             Click{"main", {}, {}, MouseButton::left, MouseButtonState::up},
             tray_event::DoubleClick{"main", {}, {}, MouseButton::left},
             Click{"main", {}, {}, MouseButton::left, MouseButtonState::up}}) {
        app.send_tray_icon_event(e);
    }
    EXPECT_TRUE(window->visible);
    // The second release repeats the whole sequence though the window is already visible.
    EXPECT_EQ(window->log, (std::vector<std::string>{"show", "unminimize", "set_focus", "show",
                                                     "unminimize", "set_focus"}));
}

TEST(TrayMenu, ItemsNeedIdsOfTheirOwn) {
    // A check item with id "b", so a later case can clash with it.
    auto check = std::make_shared<FakeCheckMenuItem>(MenuItemConfig{"b", "B", true}, false);
    struct Case {
        const char* what;
        platform::Menu menu;
        std::optional<std::string> problem;
    } cases[] = {
        {"distinct", {{MenuItemConfig{"a", "A"}, check, MenuItemConfig{"c", "C"}}}, std::nullopt},
        {"empty menu", {}, std::nullopt},
        {"same id twice",
         {{MenuItemConfig{"a", "A"}, MenuItemConfig{"a", "Z"}}},
         "two menu items have the id \"a\""},
        {"check item's id again",
         {{check, MenuItemConfig{"b", "Z"}}},
         "two menu items have the id \"b\""},
        {"no id", {{MenuItemConfig{"", "A"}}}, "a menu item has no id"},
        {"null check item",
         {{std::shared_ptr<CheckMenuItem>()}},
         "a menu entry holds no check item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto problem = platform::menu_problem(c.menu);
        // Compares only the message, with no problem as nullopt.
        EXPECT_EQ(problem ? std::optional<std::string>(problem->message) : std::nullopt, c.problem);
    }
}

TEST(TrayMenu, ASecondIconWithTheSameIdIsRefused) {
    FakeApp app;
    ASSERT_TRUE(build_main_tray(app).ok());
    // The second build fails and the first icon stays the only one.
    platform::Status second = build_main_tray(app);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(app.tray_icons.size(), 1u);
}

TEST(ArgbPixmap, StraightRgbaBecomesArgbInNetworkOrder) {
    platform::Image image{2, 1, {0x11, 0x22, 0x33, 0x80, 0xAA, 0xBB, 0xCC, 0xFF}};
    // Each pixel's alpha moves to the front: 11 22 33 80 becomes 80 11 22 33.
    EXPECT_EQ(platform::argb32_network_order(image),
              (std::vector<uint8_t>{0x80, 0x11, 0x22, 0x33, 0xFF, 0xAA, 0xBB, 0xCC}));
    // Seven bytes where two pixels need eight.
    image.rgba.pop_back();  // a buffer that does not fit its size
    EXPECT_TRUE(platform::argb32_network_order(image).empty());
    // A default Image has no pixels and gives an empty result.
    EXPECT_TRUE(platform::argb32_network_order(platform::Image{}).empty());
}

}  // namespace
