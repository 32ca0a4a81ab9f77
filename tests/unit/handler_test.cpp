/*
 * Drives handle_invoke through FakeApp, with a Recorder as responder, to check the command table.
 * It covers which names are taken and how page arguments are read and rejected. It also checks
 * which commands answer from a task and what the window, open_external and desktop_notify commands
 * do. send builds an Invoke for the window labelled main and returns whether it was handled, along
 * with the recorder. Synchronous commands must have answered exactly once before it returns, which
 * answered checks, while asynchronous tests wait on the recorder; its hold freezes one task's
 * answer to show that a second call is not queued behind it.
 */
#include "commands/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/command_grants.h"
#include "deep_json.h"
#include "platform/testing/fake_app.h"
#include "scratch_dir.h"
#include "shell/window_state.h"
#include "test_files.h"
#include "update/pending_update.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::testing::FakeApp;
using platform::testing::FakeWindow;

namespace {

// One settled reply, including the thread that gave it, so tests can tell a task's answer from one
// given inline on the calling thread.
struct Answer {
    bool resolved = false;
    json value;         // when resolved
    std::string error;  // when rejected
    std::thread::id thread;
    std::string text;  // when resolved with JSON text: as written
};

// Keeps every answer, so a second one would show. With a hold set, the
// answering thread stops inside the call until the hold is released.
class Recorder : public platform::Responder {
public:
    std::optional<std::shared_future<void>> hold;

    // All three responder methods funnel into settle; resolve_json_text also parses the text so
    // value checks still work, and it keeps the raw text for member-order checks.
    void resolve(json value) override { settle({true, std::move(value), {}, {}, {}}); }
    void reject(std::string error) override { settle({false, nullptr, std::move(error), {}, {}}); }
    void resolve_json_text(std::string text) override {
        settle({true, json::parse(text), {}, {}, text});
    }

    // The first answer, once it is there.
    std::optional<Answer> wait(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // Returns empty on timeout; the unknown-name test relies on this with a short timeout to
        // show that nothing answered.
        if (!changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); })) return {};
        return answers_.front();
    }
    // Waits until an answer is on its way, held or not.
    bool wait_reached(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // reached_ is set before the hold, so this returns true while answers_ is still empty,
        // which is how a test sees a task parked inside its answer.
        return changed_.wait_for(lock, timeout, [&] { return reached_; });
    }
    std::vector<Answer> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    std::vector<Answer> answers_;

    // The order matters: mark reached_ and notify, then block on the hold without the lock, then
    // record and notify again. This lets wait_reached see a held answer while wait sees only
    // finished ones, and readers are never blocked by the held thread.
    void settle(Answer answer) {
        answer.thread = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            reached_ = true;
        }
        changed_.notify_all();
        // Blocks the answering thread until the shared future is set; a test that sets a hold must
        // fulfil its promise, or this thread never returns.
        if (hold) hold->wait();
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        }
        changed_.notify_all();
    }
};

struct Sent {
    bool handled = false;
    std::shared_ptr<Recorder> recorder;
};

// The recorder is a shared_ptr handed into the Invoke, so it stays alive for a task that answers
// after send has returned.
Sent send(FakeApp& app, std::string command, platform::Payload payload = json::object(),
          std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>()) {
    platform::Invoke call;
    call.command = std::move(command);
    call.payload = std::move(payload);
    call.window = app.get_window("main");
    call.app = &app;
    call.responder = recorder;
    const bool handled = handle_invoke(std::move(call));
    return {handled, recorder};
}

// A synchronous command has answered by the time handle_invoke returns.
Answer answered(const Sent& sent) {
    EXPECT_TRUE(sent.handled);
    auto answers = sent.recorder->answers();
    EXPECT_EQ(answers.size(), 1u);
    // With no answer, this returns a rejected placeholder so the caller's checks fail with
    // readable text instead of reading past an empty vector.
    return answers.empty() ? Answer{false, nullptr, "<no answer>", {}, {}} : answers.front();
}

Answer sync(FakeApp& app, std::string command, platform::Payload payload = json::object()) {
    return answered(send(app, std::move(command), std::move(payload)));
}

void expect_resolved(const Answer& answer, const json& value, const std::string& what = "") {
    EXPECT_TRUE(answer.resolved) << what << ": rejected with " << answer.error;
    if (answer.resolved) {
        EXPECT_EQ(answer.value, value) << what;
    }
}

void expect_rejected(const Answer& answer, const std::string& error, const std::string& what = "") {
    EXPECT_FALSE(answer.resolved) << what << ": resolved with " << answer.value.dump();
    EXPECT_EQ(answer.error, error) << what;
}

// For example, repeat("ab", 3) gives "ababab"; the notification tests use it to build texts right
// at the cut lengths.
std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// ---- selecting the command ----

TEST(HandleInvoke, NamesOutsideTheTableAreDroppedUnanswered) {
    const std::string names[] = {
        "",
        "Window_minimize",
        "window_minimize ",
        " window_minimize",
        "WINDOW_MINIMIZE",
        "window_minimiz",
        "window_minimize_",
        "window-minimize",
        std::string("window_minimize\0", 16),
        "window.minimize",
        "open_External",
        "backup_save\n",
    };
    for (const std::string& name : names) {
        // A fresh app for each name, so a side effect from one name cannot hide or fake another's.
        FakeApp app;
        auto window = app.add_window("main");
        Sent sent = send(app, name, json{{"url", "https://example.com"}, {"title", "t"}});
        EXPECT_FALSE(sent.handled) << name;
        // Long enough for a wrongly started task to answer.
        EXPECT_FALSE(sent.recorder->wait(50ms)) << name;
        EXPECT_TRUE(window->log.empty()) << name;
        EXPECT_TRUE(app.fake_opener.urls.empty()) << name;
    }
}

TEST(HandleInvoke, EveryGrantedCommandIsHandledAndAnsweredOnce) {
    for (std::string_view name : kCommandNames) {
        FakeApp app;
        app.add_window("main");
        // The update commands are given the PendingUpdate state they read. With an empty object
        // payload, commands that need keys answer with a rejection, which still counts as their
        // one answer.
        app.state().manage(std::make_shared<PendingUpdate>());
        Sent sent = send(app, std::string(name), json::object());
        EXPECT_TRUE(sent.handled) << name;
        EXPECT_TRUE(sent.recorder->wait()) << name;
        EXPECT_EQ(sent.recorder->answers().size(), 1u) << name;
    }
}

TEST(HandleInvoke, CommandsWithoutArgumentsTakeWhateverThePagePasses) {
    // Every JSON kind plus raw bytes; commands that take no arguments must resolve whatever
    // arrives.
    const platform::Payload payloads[] = {
        json(nullptr), json::object(),      json{{"unrelated", 1}, {"url", 5}}, json(5),
        json("text"),  json::array({1, 2}), platform::RawPayload{1, 2, 3},
    };
    for (const char* name : {"window_drag", "window_minimize", "window_close",
                             "window_is_maximized", "window_toggle_maximize"}) {
        for (const platform::Payload& payload : payloads) {
            FakeApp app;
            app.add_window("main");
            Answer answer = sync(app, name, payload);
            EXPECT_TRUE(answer.resolved) << name << ": " << answer.error;
        }
    }
    // No argument error either for the others that take none.
    for (const platform::Payload& payload : payloads) {
        FakeApp app;
        app.state().manage(std::make_shared<PendingUpdate>());
        // The version fixes the current member of update_status's answer so the whole text can be
        // compared.
        app.ctx.package_info.version = *platform::parse_version("1.5.0");
        // Written in the answer's member order, not sorted.
        EXPECT_EQ(sync(app, "update_status", payload).text,
                  R"({"current":"1.5.0","ready":null,"notes":null})");
        expect_rejected(sync(app, "update_install", payload), "Kurulacak güncelleme yok.",
                        "update_install");
    }
    for (const char* name : {"backup_folder", "backup_open_folder", "backup_get_config"}) {
        for (const platform::Payload& payload : payloads) {
            FakeApp app;
            Answer answer = sync(app, name, payload);
            // rfind with position 0 only tests for the "invalid args" prefix; other errors from
            // the command body are accepted here.
            EXPECT_EQ(answer.error.rfind("invalid args", 0), std::string::npos)
                << name << ": " << answer.error;
        }
    }
}

// ---- reading page arguments ----

TEST(HandleInvoke, ArgumentErrorsStopTheCommandWithTheReaderText) {
    // The suffix every key read reports when the payload is raw bytes rather than JSON.
    const std::string bytes = "but the IPC call used a bytes payload";
    struct Case {
        const char* command;
        platform::Payload payload;
        std::string error;
    } cases[] = {
        {"open_external", json(nullptr),
         "invalid args `url` for command `open_external`: "
         "command open_external missing required key url"},
        {"open_external", json::object(),
         "invalid args `url` for command `open_external`: "
         "command open_external missing required key url"},
        {"open_external", json::array({"https://example.com"}),
         "invalid args `url` for command `open_external`: "
         "command open_external missing required key url"},
        {"open_external", json("https://example.com"),
         "invalid args `url` for command `open_external`: "
         "command open_external missing required key url"},
        {"open_external", json{{"URL", "https://example.com"}},
         "invalid args `url` for command `open_external`: "
         "command open_external missing required key url"},
        {"open_external", json{{"url", 5}},
         "invalid args `url` for command `open_external`: "
         "invalid type: integer `5`, expected a string"},
        {"open_external", json{{"url", nullptr}},
         "invalid args `url` for command `open_external`: invalid type: null, expected a string"},
        {"open_external", platform::RawPayload{'{', '}'},
         "invalid args `url` for command `open_external`: "
         "command open_external expected a value for key url " +
             bytes},
        // Read in order: the first failure is the only one reported.
        {"desktop_notify", json::object(),
         "invalid args `title` for command `desktop_notify`: "
         "command desktop_notify missing required key title"},
        {"desktop_notify", json{{"body", "b"}},
         "invalid args `title` for command `desktop_notify`: "
         "command desktop_notify missing required key title"},
        {"desktop_notify", json{{"title", "t"}},
         "invalid args `body` for command `desktop_notify`: "
         "command desktop_notify missing required key body"},
        {"desktop_notify", json{{"title", 1.5}},
         "invalid args `title` for command `desktop_notify`: "
         "invalid type: floating point `1.5`, expected a string"},
        {"desktop_notify", json{{"title", "t"}, {"body", true}},
         "invalid args `body` for command `desktop_notify`: "
         "invalid type: boolean `true`, expected a string"},
        {"desktop_notify", json{{"title", json::object()}, {"body", json::array()}},
         "invalid args `title` for command `desktop_notify`: "
         "invalid type: map, expected a string"},
        {"backup_set_config", json::object(),
         "invalid args `config` for command `backup_set_config`: "
         "command backup_set_config missing required key config"},
        {"backup_set_config", platform::RawPayload{},
         "invalid args `config` for command `backup_set_config`: "
         "command backup_set_config expected a value for key config " +
             bytes},
    };
    for (const Case& c : cases) {
        FakeApp app;
        app.add_window("main");
        expect_rejected(sync(app, c.command, c.payload), c.error, c.command);
        // After an argument error neither the opener nor the notifier has been touched.
        EXPECT_TRUE(app.fake_opener.urls.empty()) << c.error;
        EXPECT_EQ(app.fake_notifier.calls, 0) << c.error;
    }
}

// backup_set_config reads config as any JSON value, so each of these reaches the body and fails
// there with "unknown path".
TEST(HandleInvoke, AnyJsonValueIsAConfig) {
    for (const json& config :
         {json(nullptr), json(false), json(3), json("x"), json::array(), json{{"klasor", "a"}}}) {
        FakeApp app;
        // Read fine, so the body is reached; the fake has no data folder.
        expect_rejected(sync(app, "backup_set_config", json{{"config", config}}), "unknown path",
                        config.dump());
    }
}

TEST(HandleInvoke, DeepArgumentsReachTheCommandWithoutACopy) {
    // Far deeper than the bridge lets through; a copy of either would
    // recurse 200,000 frames, on the main thread or on a task's.
    for (const char* command : {"backup_set_config", "backup_save"}) {
        SCOPED_TRACE(command);
        FakeApp app;
        app.add_window("main");
        json args = json::object();
        // Both keys are filled for both commands, so each command meets a deep value in whichever
        // key it reads.
        args["config"] = nested_arrays(200000);
        args["files"] = nested_arrays(200000);
        // The arguments are moved into the call, so the test itself makes no deep copy either.
        Sent sent = send(app, command, std::move(args));
        EXPECT_TRUE(sent.handled);
        auto answer = sent.recorder->wait();
        ASSERT_TRUE(answer);
        // Read without a copy: the record reader refuses the first element,
        // and a config this deep cannot fit the settings limit.
        expect_rejected(*answer, std::string(command) == "backup_save"
                                     ? "invalid args `files` for command `backup_save`: "
                                       "invalid type: sequence, expected a string"
                                     : "Yedek ayarı çok büyük.");
    }
}

// ---- the asynchronous commands ----

TEST(HandleInvoke, AsynchronousCommandsAnswerFromATask) {
    struct Case {
        const char* command;
        json args;
        std::string error;
    } cases[] = {
        {"backup_save", json{{"files", json::array()}}, "Geçersiz yedek dosyası."},
        {"backup_save", json::object(),
         "invalid args `files` for command `backup_save`: "
         "command backup_save missing required key files"},
        {"backup_save", json{{"files", json::object()}},
         "invalid args `files` for command `backup_save`: invalid type: map, expected a sequence"},
        {"print_silent", json{{"widthMm", 80}, {"marginMm", 0}},
         "invalid args `heightMm` for command `print_silent`: "
         "command print_silent missing required key heightMm"},
        {"print_silent", json{{"widthMm", "80"}, {"heightMm", true}},
         "invalid args `widthMm` for command `print_silent`: "
         "invalid type: string \"80\", expected a number"},
        {"print_silent", json{{"widthMm", 80}, {"heightMm", 100}, {"marginMm", nullptr}},
         "invalid args `marginMm` for command `print_silent`: "
         "invalid type: null, expected a number"},
    };
    for (const Case& c : cases) {
        FakeApp app;
        app.add_window("main");
        Sent sent = send(app, c.command, c.args);
        EXPECT_TRUE(sent.handled);
        auto answer = sent.recorder->wait();
        ASSERT_TRUE(answer) << c.command << ": no answer";
        expect_rejected(*answer, c.error, c.command);
        // The reply comes from another thread even when argument reading fails, so asynchronous
        // commands read their arguments inside the task.
        EXPECT_NE(answer->thread, std::this_thread::get_id()) << c.error;
    }
}

TEST(HandleInvoke, AsynchronousCallsDoNotWaitForEachOther) {
    for (const char* command : {"backup_save", "print_silent"}) {
        FakeApp app;
        app.add_window("main");
        std::promise<void> release;
        auto first_recorder = std::make_shared<Recorder>();
        first_recorder->hold = release.get_future().share();

        // An empty object makes both commands reject on their arguments at once; the first
        // rejection then parks in settle on the hold.
        Sent first = send(app, command, json::object(), first_recorder);
        // handle_invoke came back while the first task is still answering.
        EXPECT_TRUE(first.handled);
        // Reached but not recorded: the first task is parked inside its answer.
        ASSERT_TRUE(first_recorder->wait_reached()) << command;
        EXPECT_TRUE(first_recorder->answers().empty());

        Sent second = send(app, command, json::object());
        EXPECT_TRUE(second.handled);
        // If tasks ran one after another, the second would sit behind the parked first and this
        // wait would time out after ten seconds.
        EXPECT_TRUE(second.recorder->wait()) << command << ": second task waited for the first";
        EXPECT_TRUE(first_recorder->answers().empty());

        // Releasing the hold lets the first task finish before app and the recorder go out of
        // scope.
        release.set_value();
        EXPECT_TRUE(first_recorder->wait()) << command;
    }
}

// ---- window commands ----

TEST(WindowCommands, WithoutAMainWindowNothingHappens) {
    for (std::string_view name : {"window_drag", "window_close", "window_minimize",
                                  "window_is_maximized", "window_toggle_maximize"}) {
        FakeApp app;
        auto other = app.add_window("other");
        expect_rejected(sync(app, std::string(name)), "Pencere bulunamadı.", std::string(name));
        // Commands look up the window labelled main only; the other window is never used as a
        // substitute.
        EXPECT_TRUE(other->log.empty()) << name;
    }
}

TEST(WindowCommands, SimpleOperationsAnswerNullOrTheirError) {
    struct Case {
        const char* command;
        const char* operation;
        // A pointer to the Failures flag for the operation, so one loop can make either command's
        // window call fail.
        bool FakeWindow::Failures::*failure;
    } cases[] = {
        {"window_drag", "start_dragging", &FakeWindow::Failures::start_dragging},
        {"window_minimize", "minimize", &FakeWindow::Failures::minimize},
    };
    for (const Case& c : cases) {
        FakeApp app;
        auto window = app.add_window("main");
        expect_resolved(sync(app, c.command), nullptr, c.command);
        EXPECT_EQ(window->log, std::vector<std::string>{c.operation});

        window->log.clear();
        // Sets the chosen flag through the member pointer; the rejection text is then the fake's
        // "fake window: <operation> failed".
        window->fail.*c.failure = true;
        expect_rejected(sync(app, c.command),
                        std::string("fake window: ") + c.operation + " failed", c.command);
    }
    FakeApp app;
    auto window = app.add_window("main");
    expect_resolved(sync(app, "window_minimize"), nullptr);
    EXPECT_TRUE(window->minimized);
}

TEST(WindowCommands, IsMaximizedAnswersTheWindowsState) {
    FakeApp app;
    auto window = app.add_window("main");
    expect_resolved(sync(app, "window_is_maximized"), false);
    window->maximized = true;
    expect_resolved(sync(app, "window_is_maximized"), true);
    window->fail.is_maximized = true;
    expect_rejected(sync(app, "window_is_maximized"), "fake window: is_maximized failed");
    // Even the failing query leaves the log empty.
    EXPECT_TRUE(window->log.empty());
}

TEST(WindowCommands, ToggleMaximize) {
    struct Case {
        const char* name;
        bool maximized;
        FakeWindow::Failures fail;
        std::optional<bool> answer;  // none: rejected with `error`
        std::string error;
        std::vector<std::string> log;
        // The toggle answers the new maximized state: restoring answers false and maximizing
        // answers true. A failed query attempts nothing, and a failed change leaves the state as
        // it was.
        bool maximized_after;
    } cases[] = {
        {"restores a maximized window", true, {}, false, "", {"unmaximize"}, false},
        {"maximizes a normal window", false, {}, true, "", {"maximize"}, true},
        {"query fails",
         false,
         {.is_maximized = true},
         {},
         "fake window: is_maximized failed",
         {},
         false},
        {"maximize fails",
         false,
         {.maximize = true},
         {},
         "fake window: maximize failed",
         {"maximize"},
         false},
        {"unmaximize fails",
         true,
         {.unmaximize = true},
         {},
         "fake window: unmaximize failed",
         {"unmaximize"},
         true},
    };
    for (const Case& c : cases) {
        FakeApp app;
        auto window = app.add_window("main");
        window->maximized = c.maximized;
        window->fail = c.fail;
        Answer answer = sync(app, "window_toggle_maximize");
        if (c.answer) {
            expect_resolved(answer, *c.answer, c.name);
        } else {
            expect_rejected(answer, c.error, c.name);
        }
        EXPECT_EQ(window->log, c.log) << c.name;
        EXPECT_EQ(window->maximized, c.maximized_after) << c.name;
    }
}

platform::WindowConfig main_config() {
    platform::WindowConfig config;
    config.label = "main";
    return config;
}

// Checks, at the moment of hiding, that the placement is already on disk.
class CheckingWindow : public FakeWindow {
public:
    CheckingWindow(platform::App& app, fs::path state_file)
        : FakeWindow(app, main_config()), file(std::move(state_file)) {}
    platform::Status hide() override {
        // Records, at the moment hide runs, whether window_close has already written the state
        // file.
        saved_before_hide = fs::exists(file);
        return FakeWindow::hide();
    }
    fs::path file;
    bool saved_before_hide = false;
};

TEST(WindowCommands, CloseSavesThePlacementThenHides) {
    ScratchDir dir;
    const fs::path data_dir = dir.path / "app.kavrano.desktop";
    const fs::path state_file = data_dir / kWindowStateFileName;
    FakeApp app;
    app.app_data = data_dir;
    auto window = std::make_shared<CheckingWindow>(app, state_file);
    window->position = {120, -40};
    window->size = {1280, 720};
    app.windows["main"] = window;

    expect_resolved(sync(app, "window_close"), nullptr);
    EXPECT_TRUE(window->saved_before_hide);
    // The file holds exactly the placement the window reported, with maximized false.
    EXPECT_EQ(slurp(state_file), window_state_json(WindowState{120, -40, 1280, 720, false}));
    EXPECT_FALSE(window->visible);
    // Hidden, never closed: the page stays loaded.
    EXPECT_EQ(window->log, std::vector<std::string>{"hide"});
    EXPECT_TRUE(app.fake_window("main"));
}

// The state is saved before hiding, so the file exists even though the hide failed and the window
// stays visible.
TEST(WindowCommands, CloseStillSavesWhenHidingFails) {
    ScratchDir dir;
    const fs::path data_dir = dir.path / "data";
    FakeApp app;
    app.app_data = data_dir;
    auto window = app.add_window("main");
    window->fail.hide = true;

    expect_rejected(sync(app, "window_close"), "fake window: hide failed");
    EXPECT_TRUE(fs::exists(data_dir / kWindowStateFileName));
    EXPECT_TRUE(window->visible);
}

// Without a data folder the save cannot happen, yet the answer is still null and the window is
// hidden: a failed save is not reported.
TEST(WindowCommands, CloseHidesEvenWhenTheStateCannotBeSaved) {
    FakeApp app;  // no data folder
    auto window = app.add_window("main");
    expect_resolved(sync(app, "window_close"), nullptr);
    EXPECT_FALSE(window->visible);
}

// ---- open_external ----

TEST(OpenExternal, OpensOnlyAdmittedSchemesInTheParsersForm) {
    // The opened text is the parser's form: scheme and host lowercased, surrounding whitespace
    // (tabs and newlines included) trimmed, "/" added as an empty https path, and a non-ASCII host
    // turned into its xn-- form. Case after mailto: or tel: is kept. Parsed schemes other than
    // https, mailto and tel get one fixed refusal, while text that does not parse gets the
    // parser's own message.
    struct Case {
        std::string url;
        std::optional<std::string> opened;  // none: refused with `error`
        std::string error;
    } cases[] = {
        {"https://example.com/yol?q=1#x", "https://example.com/yol?q=1#x", ""},
        {"HTTPS://Example.COM/Yol", "https://example.com/Yol", ""},
        {"  https://example.com  ", "https://example.com/", ""},
        {"\t\nmailto:ali@example.com\r\n", "mailto:ali@example.com", ""},
        {"MAILTO:Ali@Example.com", "mailto:Ali@Example.com", ""},
        {"tel:+90 555 111 22 33", "tel:+90 555 111 22 33", ""},
        {"TEL:+905551112233", "tel:+905551112233", ""},
        {"https://bücher.example/", "https://xn--bcher-kva.example/", ""},
        {"http://example.com", {}, "Bu bağlantı açılamaz."},
        {"HTTP://example.com", {}, "Bu bağlantı açılamaz."},
        {"file:///etc/passwd", {}, "Bu bağlantı açılamaz."},
        {"javascript:alert(1)", {}, "Bu bağlantı açılamaz."},
        {"ftp://example.com/", {}, "Bu bağlantı açılamaz."},
        {"httpsx://example.com/", {}, "Bu bağlantı açılamaz."},
        {"example.com", {}, "relative URL without a base"},
        {"", {}, "relative URL without a base"},
        {"//example.com/", {}, "relative URL without a base"},
        {"https://", {}, "empty host"},
        {"https://example.com:99999/", {}, "invalid port number"},
    };
    for (const Case& c : cases) {
        FakeApp app;
        Answer answer = sync(app, "open_external", json{{"url", c.url}});
        if (c.opened) {
            expect_resolved(answer, nullptr, c.url);
            EXPECT_EQ(app.fake_opener.urls, std::vector<std::string>{*c.opened}) << c.url;
        } else {
            expect_rejected(answer, c.error, c.url);
            EXPECT_TRUE(app.fake_opener.urls.empty()) << c.url;
        }
    }
}

TEST(OpenExternal, PassesTheOpenersErrorOn) {
    FakeApp app;
    // os_error(2) yields the same "(os error N)" text form as the GError tests.
    app.fake_opener.error = platform::os_error(2);
    expect_rejected(sync(app, "open_external", json{{"url", "tel:123"}}),
                    "No such file or directory (os error 2)");
    // The opener was still called with the URL; only its failure is passed back.
    EXPECT_EQ(app.fake_opener.urls, std::vector<std::string>{"tel:123"});
}

// ---- desktop_notify ----

TEST(DesktopNotify, CutsByCharactersWithoutSplittingOne) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    const std::string acute = "\xCC\x81";          // U+0301 COMBINING ACUTE ACCENT
    struct Case {
        const char* name;
        std::string title, body;
        std::string shown_title, shown_body;
    } cases[] = {
        {"empty texts stay empty", "", "", "", ""},
        {"short texts whole", "Yedek alındı", "  iki satır\n  ", "Yedek alındı", "  iki satır\n  "},
        {"121 ASCII characters", repeat("a", 121), "b", repeat("a", 120), "b"},
        {"120 characters whole", repeat("a", 120), "", repeat("a", 120), ""},
        {"120 emoji whole", repeat(emoji, 120), "", repeat(emoji, 120), ""},
        {"121 emoji", repeat(emoji, 121), "", repeat(emoji, 120), ""},
        {"two-byte characters", repeat("ç", 130), "", repeat("ç", 120), ""},
        {"emoji after 119", repeat("a", 119) + emoji, "", repeat("a", 119) + emoji, ""},
        {"emoji after 120 dropped whole", repeat("a", 120) + emoji, "", repeat("a", 120), ""},
        {"combining mark counts on its own", repeat("a", 119) + "e" + acute, "",
         repeat("a", 119) + "e", ""},
        {"base and mark as two", repeat("e" + acute, 60), "", repeat("e" + acute, 60), ""},
        {"400-character body whole", "t", repeat("x", 400), "t", repeat("x", 400)},
        {"401-character body", "t", repeat("x", 401), "t", repeat("x", 400)},
        {"body of emoji", "t", repeat(emoji, 401), "t", repeat(emoji, 400)},
    };
    for (const Case& c : cases) {
        FakeApp app;
        expect_resolved(sync(app, "desktop_notify", json{{"title", c.title}, {"body", c.body}}),
                        nullptr, c.name);
        ASSERT_EQ(app.fake_notifier.shown.size(), 1u) << c.name;
        EXPECT_EQ(app.fake_notifier.shown[0].title, c.shown_title) << c.name;
        EXPECT_EQ(app.fake_notifier.shown[0].body, c.shown_body) << c.name;
    }
}

TEST(DesktopNotify, PassesTheSendersErrorOn) {
    FakeApp app;
    app.fake_notifier.error =
        platform::Error{"The name org.freedesktop.Notifications was not provided"};
    // The sender's message is passed back unchanged, and the notifier was called once.
    expect_rejected(sync(app, "desktop_notify", json{{"title", "t"}, {"body", "b"}}),
                    "The name org.freedesktop.Notifications was not provided");
    EXPECT_EQ(app.fake_notifier.calls, 1);
}

}  // namespace
