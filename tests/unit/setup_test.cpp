/*
 * Tests start-up and main-window handling against FakeApp. setup_app resolves the data folder and
 * reads a marker file to decide whether this is a first run, enabling login start and writing the
 * marker when it is. It also clears stale temporaries, creates the "main" window with its saved
 * placement, records and schedules update checks, and installs a termination handler. Window
 * events then save the placement at most once per second, hide the window instead of closing it,
 * and start update checks on focus. The builder's registrations, the window helpers and the quit
 * paths are checked too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app_main.h"
#include "platform/testing/fake_app.h"
#include "scratch_dir.h"
#include "shell/main_window.h"
#include "shell/quit.h"
#include "shell/setup.h"
#include "shell/window_events.h"
#include "test_files.h"
#include "update/clock.h"
#include "update/pending_update.h"

namespace fs = std::filesystem;
using platform::testing::FakeApp;
using platform::testing::FakeWindow;

namespace {

// Writes the text byte for byte and creates missing parent folders, so files can be placed in a
// data folder that setup_app has not created yet.
void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // data_dir lies inside the scratch folder, which is declared first and so is removed only
        // after app is destroyed.
        data_dir = scratch.path / "data" / "app.kavrano.desktop";
        app.app_data = data_dir;
        app.arguments = {"/usr/bin/Norvel"};
        // Each fixture app manages a PendingUpdate in its state, as make_app_builder does.
        app.state().manage(std::make_shared<PendingUpdate>());
    }
    fs::path marker() const { return data_dir / "ilk-acilis"; }

    ScratchDir scratch;
    fs::path data_dir;
    FakeApp app;
};

// The marker counts only when exactly the lower-case word remains after trimming white space at
// both ends. Any other case, an inner space, a repeat, invalid UTF-8 or an embedded NUL makes it
// count as not written.
TEST(FirstRunMarker, TrimmedTextMustBeExactlyTheWord) {
    struct Case {
        std::string text;
        bool written;
    } cases[] = {
        {"norvel", true},
        {"norvel\n", true},
        {"norvel\r\n", true},
        {"  norvel  ", true},
        {"\tnorvel\n\n", true},
        {"\u00A0norvel\u3000", true},  // Unicode white space counts too
        {"\u2028norvel\u0085", true},
        {"Norvel", false},
        {"NORVEL", false},
        {"norvel!", false},
        {"nor vel", false},
        {"norvel norvel", false},
        {"", false},
        {"   ", false},
        {"\xEF\xBB\xBFnorvel", false},  // a byte-order mark is no white space
        {"norvel\xFF", false},          // not UTF-8
        {std::string("norvel\0", 7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(first_run_marker_written(c.text), c.written);
    }
}

// The flag must match a whole argument, in any position and with its case. Prefixes, suffixes,
// values and trailing spaces do not count, and an empty list is no hidden start.
TEST(HiddenStart, OnlyTheWholeArgumentCounts) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    } cases[] = {
        {{"Norvel", "--gizli"}, true},           {{"--gizli", "Norvel"}, true},
        {{"Norvel", "a", "--gizli", "b"}, true}, {{"Norvel"}, false},
        {{"Norvel", "--GIZLI"}, false},          {{"Norvel", "-gizli"}, false},
        {{"Norvel", "--gizli=1"}, false},        {{"Norvel", "x--gizli"}, false},
        {{"Norvel", "--gizli "}, false},         {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hidden_start_requested(c.args), c.hidden) << ::testing::PrintToString(c.args);
    }
}

TEST_F(SetupTest, FirstRunEnablesLoginStartAndWritesTheMarker) {
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(app.fake_autostart.enable_calls, 1);
    // The marker is written as the bare word, with no line break.
    EXPECT_EQ(slurp(marker()), "norvel");

    // A later start is no first run: nothing is requested or rewritten.
    FakeApp again;
    again.app_data = data_dir;
    // The marker's time is set an hour back, so a rewrite by the second start would show as a
    // changed time even on a coarse file-system clock.
    fs::last_write_time(marker(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    auto before = fs::last_write_time(marker());
    ASSERT_TRUE(setup_app(again).ok());
    EXPECT_EQ(again.fake_autostart.enable_calls, 0);
    EXPECT_EQ(fs::last_write_time(marker()), before);
}

TEST_F(SetupTest, MarkerWithLineBreakIsNoFirstRun) {
    // White space around the word passes the trimmed check, so this start is no first run and the
    // file is left exactly as written.
    spit(marker(), "  norvel\n");
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(app.fake_autostart.enable_calls, 0);
    EXPECT_EQ(slurp(marker()), "  norvel\n");
}

TEST_F(SetupTest, WrongMarkerIsAFirstRunAgain) {
    for (std::string content : {"Norvel", "", "norvel2", "\xC3"}) {
        SCOPED_TRACE(content);
        // A fresh FakeApp per case keeps enable_calls counting from zero. Each wrong content leads
        // to one enable and a marker rewritten to the bare word.
        FakeApp fresh;
        fresh.app_data = data_dir;
        spit(marker(), content);
        ASSERT_TRUE(setup_app(fresh).ok());
        EXPECT_EQ(fresh.fake_autostart.enable_calls, 1);
        EXPECT_EQ(slurp(marker()), "norvel");
    }
}

TEST_F(SetupTest, UnreadableMarkerIsAFirstRun) {
    fs::create_directories(marker());  // a folder where the file should be
    auto status = setup_app(app);
    // The marker cannot be replaced either, so the setup step fails.
    EXPECT_EQ(app.fake_autostart.enable_calls, 1);
    EXPECT_FALSE(status.ok());
}

TEST_F(SetupTest, LoginStartFailureIsIgnored) {
    // An autostart error does not stop the setup: the marker is still written and the main window
    // is still created.
    app.fake_autostart.enable_error = platform::Error{"no autostart"};
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_EQ(slurp(marker()), "norvel");
    EXPECT_TRUE(app.get_window("main"));
}

TEST_F(SetupTest, DataFolderThatCannotBeCreatedFailsTheSetup) {
    spit(scratch.path / "file", "x");
    // A regular file in the path makes creating the data folder fail. The error reads as the OS
    // message with its number, and no window is created.
    app.app_data = scratch.path / "file" / "app.kavrano.desktop";
    auto status = setup_app(app);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "Not a directory (os error 20)");
    EXPECT_FALSE(app.get_window("main"));
}

TEST_F(SetupTest, UnresolvedDataFolderFailsTheSetup) {
    // The data folder's error is returned unchanged, and login start is not requested.
    app.app_data = platform::Error{"no home folder"};
    auto status = setup_app(app);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "no home folder");
    EXPECT_EQ(app.fake_autostart.enable_calls, 0);
}

TEST_F(SetupTest, MainWindowSettings) {
    // A 2 by 1 icon with 8 bytes, four per pixel; the window config must carry it with width 2.
    app.ctx.default_window_icon = platform::Image{2, 1, std::vector<uint8_t>(8, 0xAB)};
    ASSERT_TRUE(setup_app(app).ok());
    auto window = app.fake_window("main");
    ASSERT_TRUE(window);
    const platform::WindowConfig& c = window->config;
    EXPECT_EQ(c.label, "main");
    EXPECT_EQ(c.url, "index.html");
    EXPECT_EQ(c.title, "Norvel");
    EXPECT_EQ(c.width, 1400);
    EXPECT_EQ(c.height, 900);
    ASSERT_TRUE(c.min_inner_size.has_value());
    EXPECT_EQ(c.min_inner_size->first, 1024);
    EXPECT_EQ(c.min_inner_size->second, 640);
    // The config creates the window hidden, and setup shows it only after placing it.
    EXPECT_FALSE(c.visible) << "placed before it is first shown";
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(c.decorations);
    EXPECT_TRUE(c.center);
    ASSERT_TRUE(c.icon.has_value());
    EXPECT_EQ(c.icon->width, 2u);
    EXPECT_EQ(c.background_color, kLoaderBackground);
    EXPECT_TRUE(window->event_handler) << "the window-event handler is registered";
}

// The window is painted in the loader's colour before the loader shows: the
// two must not drift apart.
TEST(MainWindowBackground, IsTheLoaderPagesOwnBackground) {
    std::ifstream in(std::string(NORVEL_SOURCE_DIR) + "/dist/index.html", std::ios::binary);
    std::stringstream page;
    page << in.rdbuf();
    char colour[16];
    // The colour is written as lower-case "#rrggbb;" with its semicolon, 9 characters with the
    // terminator, so the page must use exactly that spelling.
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x;", kLoaderBackground.red,
                  kLoaderBackground.green, kLoaderBackground.blue);
    // Only the text from the body rule's line, indented by two spaces, up to its first closing
    // brace is searched.
    const std::string body = page.str().substr(page.str().find("\n  body {"));
    EXPECT_NE(body.substr(0, body.find('}')).find(colour), std::string::npos)
        << "the loader's body has no background " << colour;
}

TEST_F(SetupTest, HiddenStartCreatesTheWindowHidden) {
    app.arguments = {"/usr/bin/Norvel", "--gizli"};
    ASSERT_TRUE(setup_app(app).ok());
    // With the flag the window is created but never shown.
    EXPECT_FALSE(app.fake_window("main")->visible);
}

TEST_F(SetupTest, WindowCreationFailureFailsTheSetup) {
    app.fail_create_window = true;
    EXPECT_FALSE(setup_app(app).ok());
}

TEST_F(SetupTest, SavedPlacementIsRestoredAndMaximizedEvenWhenHidden) {
    spit(data_dir / "pencere.json",
         R"({"x":100,"y":50,"width":1200,"height":800,"maximized":true})");
    app.arguments = {"Norvel", "--gizli"};
    ASSERT_TRUE(setup_app(app).ok());
    auto window = app.fake_window("main");
    EXPECT_EQ(window->position, (platform::PhysicalPosition{100, 50}));
    EXPECT_EQ(window->size, (platform::PhysicalSize{1200, 800}));
    EXPECT_TRUE(window->maximized);
    // The placement and maximizing are applied even though the hidden start leaves the window
    // unshown.
    EXPECT_FALSE(window->visible);
}

// Placed while still hidden, so the window manager maps it at its place and
// the restore's steps are never the window's own moves.
TEST_F(SetupTest, SavedPlacementIsAppliedBeforeTheWindowIsFirstShown) {
    spit(data_dir / "pencere.json",
         R"({"x":100,"y":50,"width":1200,"height":800,"maximized":true})");
    ASSERT_TRUE(setup_app(app).ok());
    auto window = app.fake_window("main");
    // The size is set before the position and the maximize, and show comes only at the end.
    EXPECT_EQ(window->log,
              (std::vector<std::string>{"set_size", "set_position", "maximize", "show"}));
    EXPECT_TRUE(window->visible);
}

TEST_F(SetupTest, TheUpdateLoopsFirstCheckComesTwoSecondsLaterAsTheStartUpCheck) {
    platform::Update update;
    update.version = "1.6.0";
    // The updater offers an update on every check.
    app.fake_updater.check_answer = std::optional<platform::Update>(update);
    // Seen long ago: only a start-up check installs it.
    spit(data_dir / "guncelleme.json", R"({"first_seen":0,"version":"1.6.0"})");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(setup_app(app).ok());
    // Polls every 10 ms, for up to 10 s, until an install appears.
    while (app.fake_updater.installs().empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(app.fake_updater.installs().size(), 1u);
    // The install came no earlier than 2 s after setup and only one check ran, so the start-up
    // check is the update loop's first check and not an extra one.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(app.fake_updater.check_calls.load(), 1);
}

TEST_F(SetupTest, StartTimeOfUpdateChecksIsRecorded) {
    // last_update_check is global and shared across tests, so it is reset before setup runs.
    last_update_check.store(0);
    uint64_t before = unix_now_secs();
    ASSERT_TRUE(setup_app(app).ok());
    uint64_t after = unix_now_secs();
    // The stored time must lie within the seconds read just before and just after setup_app.
    EXPECT_GE(last_update_check.load(), before);
    EXPECT_LE(last_update_check.load(), after);
}

TEST(Clock, UnixSecondsFollowTheSystemClock) {
    auto now = static_cast<uint64_t>(std::time(nullptr));
    uint64_t secs = unix_now_secs();
    // Allows 2 s of drift either way; the difference is taken from the larger value so the
    // unsigned result cannot wrap.
    EXPECT_LE(secs > now ? secs - now : now - secs, 2u);
}

TEST(MainWindowHelpers, MissingWindow) {
    FakeApp app;
    EXPECT_FALSE(find_main_window(app));
    auto w = main_window(app);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().message, "Pencere bulunamadı.");
    // 20 pins the message's byte length in UTF-8, so a change to its encoding would show.
    EXPECT_EQ(w.error().message.size(), 20u);
    show_main_window(app);  // nothing to show, nothing fails
}

TEST(MainWindowHelpers, ShowRestoresAndFocusesInOrderDroppingErrors) {
    FakeApp app;
    auto window = app.add_window("main");
    window->visible = false;
    window->minimized = true;
    // show fails, yet unminimize and set_focus still run, in that order.
    window->fail.show = true;
    show_main_window(app);
    EXPECT_EQ(window->log, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->focused);
}

TEST(MainWindowHelpers, OtherLabelsAreNotTheMainWindow) {
    FakeApp app;
    app.add_window("other");
    EXPECT_FALSE(find_main_window(app));
}

TEST(SecondInstance, ShowsTheMainWindowWhateverTheArguments) {
    FakeApp app;
    auto window = app.add_window("main");
    window->visible = false;
    // The hidden-start flag is ignored for a second instance: the window is shown and focused all
    // the same.
    on_second_instance(app, {"Norvel", "--gizli"}, "/tmp");
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->log, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

class WindowEventsTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        window = app.add_window("main");
        window->position = {10, 20};
        window->size = {1400, 900};
        // Both window slots of the state point at the same fake window, and the app is the
        // fixture's.
        state = MainWindowEventState{window, window, &app};
        // last_state_save_second is global, so each test starts from zero.
        last_state_save_second.store(0);
    }
    fs::path state_file() const { return data_dir / "pencere.json"; }

    // clock_value is static because fake_clock is passed as a plain function and cannot capture.
    static uint64_t clock_value;
    static uint64_t fake_clock() { return clock_value; }

    std::shared_ptr<FakeWindow> window;
    MainWindowEventState state;
};
uint64_t WindowEventsTest::clock_value = 0;

TEST_F(WindowEventsTest, MovesAndResizesSaveAtMostOncePerSecond) {
    clock_value = 1000;
    platform::WindowEvent moved = platform::window_event::Moved{{10, 20}};
    // The first event of second 1000 saves at once.
    on_main_window_event(state, moved, fake_clock);
    EXPECT_EQ(slurp(state_file()),
              R"({"x":10,"y":20,"width":1400,"height":900,"maximized":false})");

    // Same second: no save, whatever the event.
    window->position = {30, 40};
    platform::WindowEvent resized = platform::window_event::Resized{{1400, 900}};
    on_main_window_event(state, resized, fake_clock);
    // Within second 1000 neither a resize nor a move saves.
    on_main_window_event(state, moved, fake_clock);
    EXPECT_EQ(slurp(state_file()),
              R"({"x":10,"y":20,"width":1400,"height":900,"maximized":false})");

    clock_value = 1001;
    // At second 1001 the saved position is the window's current 30, 40, not the 10, 20 in the
    // event, so a save reads the window itself.
    on_main_window_event(state, resized, fake_clock);
    EXPECT_EQ(slurp(state_file()),
              R"({"x":30,"y":40,"width":1400,"height":900,"maximized":false})");
    EXPECT_EQ(last_state_save_second.load(), 1001u);
}

// What a second's first save left out is written in a later second that has
// had no save, once: a later save in between makes it unneeded.
TEST_F(WindowEventsTest, TheLastMoveOfASecondIsSavedInALaterOne) {
    clock_value = 1000;
    platform::WindowEvent moved = platform::window_event::Moved{{10, 20}};
    // The first move at 1000 saves 10, 20. The next two are throttled and leave one deferred save
    // queued on the web view.
    on_main_window_event(state, moved, fake_clock);
    window->position = {30, 40};
    on_main_window_event(state, moved, fake_clock);
    window->position = {50, 60};
    on_main_window_event(state, moved, fake_clock);
    EXPECT_EQ(slurp(state_file()),
              R"({"x":10,"y":20,"width":1400,"height":900,"maximized":false})");

    // Still the same second when it comes due: it waits for the next.
    ASSERT_TRUE(window->web_view->run_queued(1));
    EXPECT_EQ(slurp(state_file()),
              R"({"x":10,"y":20,"width":1400,"height":900,"maximized":false})");
    clock_value = 1001;
    // Run at second 1001, the deferred save writes the window's latest position, 50, 60.
    ASSERT_TRUE(window->web_view->run_queued(1));
    EXPECT_EQ(slurp(state_file()),
              R"({"x":50,"y":60,"width":1400,"height":900,"maximized":false})");
    EXPECT_EQ(last_state_save_second.load(), 1001u);

    // A throttled move, then a save of a new second: nothing more is written.
    window->position = {70, 80};
    on_main_window_event(state, moved, fake_clock);
    clock_value = 1002;
    window->position = {90, 100};
    // The move at 1002 saves 90, 100 in a new second. The deferred save queued by the throttled
    // move at 1001 then runs at 1003 and writes nothing, so 110, 120 never reaches the file.
    on_main_window_event(state, moved, fake_clock);
    window->position = {110, 120};
    clock_value = 1003;
    ASSERT_TRUE(window->web_view->run_queued(1));
    EXPECT_EQ(slurp(state_file()),
              R"({"x":90,"y":100,"width":1400,"height":900,"maximized":false})");
}

TEST_F(WindowEventsTest, CloseRequestIsStoppedSavedAndHidden) {
    bool prevented = false;
    platform::WindowEvent close = platform::window_event::CloseRequested{[&] { prevented = true; }};
    // The close is prevented through the event's callback, the window is hidden as its only logged
    // call, and the placement is saved.
    on_main_window_event(state, close, fake_clock);
    EXPECT_TRUE(prevented);
    EXPECT_FALSE(window->visible);
    EXPECT_EQ(window->log, std::vector<std::string>{"hide"});
    EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(WindowEventsTest, CloseRequestWithFailingHideStillSaves) {
    window->fail.hide = true;
    platform::WindowEvent close = platform::window_event::CloseRequested{[] {}};
    // A failing hide does not skip the save.
    on_main_window_event(state, close, fake_clock);
    EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(WindowEventsTest, OtherEventsAreIgnored) {
    platform::WindowEvent events[] = {
        platform::window_event::Destroyed{},
        platform::window_event::Focused{false},
        platform::window_event::ScaleFactorChanged{2.0, {2800, 1800}},
        platform::window_event::ThemeChanged{true},
    };
    // Window destruction, focus loss, scale changes and theme changes neither save nor call the
    // window.
    for (auto& e : events) on_main_window_event(state, e, fake_clock);
    EXPECT_FALSE(fs::exists(state_file()));
    EXPECT_TRUE(window->log.empty());
}

TEST_F(WindowEventsTest, FocusStartsAnUpdateCheckOnlyAMinuteAfterTheLastOne) {
    struct Case {
        uint64_t since_last;
        bool gained;
        bool checks;
    } cases[] = {{60, true, true}, {59, true, false}, {0, true, false}, {3600, false, false}};
    for (const Case& c : cases) {
        FakeApp other;
        other.state().manage(std::make_shared<PendingUpdate>());
        // A fresh app per case keeps check_calls from carrying over between cases, while the
        // fixture's window is reused.
        MainWindowEventState focus_state{window, window, &other};
        clock_value = unix_now_secs();
        last_update_check.store(clock_value - c.since_last);
        platform::WindowEvent focused = platform::window_event::Focused{c.gained};
        on_main_window_event(focus_state, focused, fake_clock);
        // The check runs on the runtime and stores its start first.
        for (int i = 0; i < (c.checks ? 500 : 20) && other.fake_updater.check_calls.load() == 0;
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(other.fake_updater.check_calls.load(), c.checks ? 1 : 0) << c.since_last;
        // last_update_check moves off its preset value exactly when a check ran.
        EXPECT_EQ(last_update_check.load() != clock_value - c.since_last, c.checks) << c.since_last;
    }
}

TEST_F(WindowEventsTest, RegisteredHandlerReachesTheWindow) {
    // After registration, an event emitted by the window gets the same handling: the close is
    // prevented and the window hidden.
    register_main_window_events(app, window);
    bool prevented = false;
    window->emit(platform::window_event::CloseRequested{[&] { prevented = true; }});
    EXPECT_TRUE(prevented);
    EXPECT_FALSE(window->visible);
}

}  // namespace

namespace {

TEST(AppBuilder, RegistrationsInOrder) {
    platform::Builder builder = make_app_builder();
    // Five components are expected in this order. The autostart entry passes the same flag that
    // hidden_start_requested looks for, so a login start opens hidden.
    ASSERT_EQ(builder.components.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<platform::SingleInstanceComponent>(builder.components[0]));
    ASSERT_TRUE(std::holds_alternative<platform::AutostartComponent>(builder.components[1]));
    const auto& autostart = std::get<platform::AutostartComponent>(builder.components[1]);
    EXPECT_EQ(autostart.args, std::vector<std::string>{"--gizli"});
    EXPECT_FALSE(autostart.name.has_value());
    EXPECT_TRUE(std::holds_alternative<platform::NotificationComponent>(builder.components[2]));
    EXPECT_TRUE(std::holds_alternative<platform::OpenerComponent>(builder.components[3]));
    EXPECT_TRUE(std::holds_alternative<platform::UpdaterComponent>(builder.components[4]));
    EXPECT_TRUE(
        std::get<platform::SingleInstanceComponent>(builder.components[0]).on_second_instance);

    // The builder's state already holds a PendingUpdate with no update in it.
    PendingUpdate* pending = builder.state.try_get<PendingUpdate>();
    ASSERT_NE(pending, nullptr);
    EXPECT_FALSE(pending->update.has_value());
    EXPECT_TRUE(builder.invoke_handler);
    EXPECT_TRUE(builder.setup);
    EXPECT_FALSE(builder.on_page_load);
}

}  // namespace

namespace {

TEST_F(SetupTest, StartClearsStaleTemporariesOfItsOwnFiles) {
    // Writing the marker first makes this start no first run, so only the clean-up of temporaries
    // is in question.
    spit(marker(), "norvel");
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const char* name : {".pencere.json.k1ll3d", ".ilk-acilis.Qw3rty", ".pencere.json.keep"}) {
        spit(data_dir / name, "{");
        // Each temporary is dated ten minutes back. Only the first two are removed, so a dotted
        // copy of a known file name is not removed for its name's start alone.
        fs::last_write_time(data_dir / name, old);
    }
    ASSERT_TRUE(setup_app(app).ok());
    EXPECT_FALSE(fs::exists(data_dir / ".pencere.json.k1ll3d"));
    EXPECT_FALSE(fs::exists(data_dir / ".ilk-acilis.Qw3rty"));
    EXPECT_TRUE(fs::exists(data_dir / ".pencere.json.keep"));
    EXPECT_TRUE(fs::exists(marker()));
}

// A termination signal ends the program the way quit does: the placement is
// saved first, then the exit code is 0.
TEST_F(SetupTest, TerminationSavesThePlacementThenExitsZero) {
    ASSERT_TRUE(setup_app(app).ok());
    auto window = app.fake_window("main");
    // The placement changed after setup must be what the termination save writes.
    window->position = {77, 88};
    window->size = {1200, 700};
    ASSERT_TRUE(app.termination_handler);
    // The registered handler saves the placement first and then sets exit code 0.
    app.signal_termination();
    EXPECT_EQ(app.exit_code, std::optional<int>(0));
    EXPECT_EQ(slurp(data_dir / "pencere.json"),
              R"({"x":77,"y":88,"width":1200,"height":700,"maximized":false})");
}

TEST_F(SetupTest, QuitWithoutAMainWindowOnlyExits) {
    // With no main window, quitting only sets exit code 0 and writes no placement file.
    save_state_and_quit(app);
    EXPECT_EQ(app.exit_code, std::optional<int>(0));
    EXPECT_FALSE(fs::exists(data_dir / "pencere.json"));

    FakeApp bare;  // no handler registered: the framework's own exit 0
    bare.signal_termination();
    EXPECT_EQ(bare.exit_code, std::optional<int>(0));
}

}  // namespace
