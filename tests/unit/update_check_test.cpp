/*
 * Tests the update check coroutine and the calls around it on a fake app whose updater answers
 * with version 1.6.0 against an installed 1.5.0. Each check runs on the app runtime's workers
 * through run_check and is awaited to its end, while the test holds the shared PendingUpdate slot
 * and an atomic clock that the check reads. Results are read from the global last_update_check,
 * the fake notifier's shown list, the "guncelleme.json" record in the data folder, the slot and
 * the fake installs. The tests cover first sight and later checks, failures that leave nothing,
 * the seven-day forced install at start-up, install failures and how many checks may download at
 * once.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "platform/testing/fake_app.h"
#include "test_files.h"
#include "update/pending_update.h"
#include "update/update_status.h"
#include "update/update_triggers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::FakeApp;
using platform::testing::FakeNotifier;

namespace {

// A fixed clock reading in seconds; cases below offset it, with 604800 seconds being seven days.
constexpr uint64_t kNow = 1'700'000'000;

// One check on the application's runtime, awaited to its end.
void run_check(FakeApp& app, bool is_startup_check, Clock now) {
    // use_future turns the coroutine into a std::future, and get() blocks this thread until the
    // check ends, rethrowing anything it threw.
    asio::co_spawn(app.runtime().workers(), run_update_check(app, is_startup_check, std::move(now)),
                   asio::use_future)
        .get();
}

platform::Update update_1_6_0() {
    platform::Update u;
    u.version = "1.6.0";
    u.current_version = "1.5.0";
    u.notes = "Yenilikler";
    u.download_url = "https://panel.norvel.test/indir/norvel-1.6.0.run";
    u.signature = "sig";
    return u;
}

// The title and body that the first sight of 1.6.0 should show; the body equals
// ready_body("1.6.0").
const FakeNotifier::Shown kReady{"Norvel güncellemesi hazır",
                                 "1.6.0 sürümü indirildi. Panelin köşesindeki Güncelle "
                                 "düğmesiyle kurabilirsiniz."};
const FakeNotifier::Shown kInstalling{"Norvel güncelleniyor",
                                      "Birkaç saniye içinde yeniden açılacak."};

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fresh_test_dir("norvel-update-check");
        data_dir = root / "app.kavrano.desktop";
        app.app_data = data_dir;
        app.ctx.package_info.version = *platform::parse_version("1.5.0");
        // Registers the slot the test keeps, so checks and test share one PendingUpdate.
        app.state().manage(pending);
        app.fake_updater.check_answer = std::optional<platform::Update>(update_1_6_0());
        now = kNow;
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes the record in the same form the check writes it, as
    // FirstSightNotifiesOnceAndKeepsThePackagePending reads back.
    void record_first_seen(uint64_t second, const std::string& version = "1.6.0") const {
        fs::create_directories(data_dir);
        std::ofstream(data_dir / "guncelleme.json")
            << R"({"first_seen":)" << second << R"(,"version":")" << version << R"("})";
    }
    void check(bool is_startup_check) {
        // The clock reads now when called, so a test can move time between checks.
        run_check(app, is_startup_check, [this] { return now.load(); });
    }
    std::optional<std::string> pending_version() {
        // Under the slot's lock, since checks on worker threads write it.
        std::lock_guard lock(pending->lock);
        if (!pending->update) return std::nullopt;
        return pending->update->first.version;
    }

    fs::path root, data_dir;
    FakeApp app;
    std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
    // Atomic because worker threads read it while the test may change it.
    std::atomic<uint64_t> now{kNow};
};

TEST_F(UpdateCheckTest, FirstSightNotifiesOnceAndKeepsThePackagePending) {
    check(true);
    EXPECT_EQ(last_update_check.load(), kNow);
    EXPECT_EQ(app.fake_notifier.shown, std::vector<FakeNotifier::Shown>{kReady});
    ASSERT_EQ(pending_version(), "1.6.0");
    // The slot keeps the package bytes from the fake download next to the update.
    EXPECT_EQ(pending->update->second, (std::vector<uint8_t>{'p', 'k', 'g'}));
    EXPECT_EQ(slurp(data_dir / "guncelleme.json"),
              R"({"first_seen":1700000000,"version":"1.6.0"})");
    // A first sight never installs, even at start-up.
    EXPECT_TRUE(app.fake_updater.installs().empty());
}

TEST_F(UpdateCheckTest, APendingUpdateEndsTheCheckAfterStoringTheTime) {
    check(true);
    now = kNow + 300;
    // Two later checks at kNow + 300 each stop early: one feed question in all and one notice.
    check(false);
    check(false);
    EXPECT_EQ(last_update_check.load(), kNow + 300);
    EXPECT_EQ(app.fake_updater.check_calls.load(), 1);
    EXPECT_EQ(app.fake_notifier.shown.size(), 1u);
}

TEST_F(UpdateCheckTest, NoUpdateOrAFailedStepLeavesNothingBehind) {
    struct Case {
        const char* what;
        bool check_error;
        bool download_error;
    } cases[] = {
        {"no update (204, same or older version)", false, false},
        {"check error", true, false},
        {"download or signature error", false, true},
    };
    for (const Case& c : cases) {
        // A fresh app and an empty slot for each case, sharing the data folder, which no case
        // writes to.
        FakeApp other;
        auto empty = std::make_shared<PendingUpdate>();
        other.state().manage(empty);
        other.app_data = data_dir;
        // The first case sets nothing and keeps the fake updater's default answer.
        if (c.check_error) {
            other.fake_updater.check_answer = platform::Error{"feed unreadable"};
        } else if (c.download_error) {
            other.fake_updater.check_answer = std::optional<platform::Update>(update_1_6_0());
            other.fake_updater.download_answer = platform::Error{"signature does not verify"};
        }
        run_check(other, true, [] { return kNow; });
        EXPECT_FALSE(empty->update) << c.what;
        EXPECT_TRUE(other.fake_notifier.shown.empty()) << c.what;
        EXPECT_FALSE(fs::exists(data_dir / "guncelleme.json")) << c.what;
        EXPECT_TRUE(other.fake_updater.installs().empty()) << c.what;
    }
}

TEST_F(UpdateCheckTest, ForcedInstallOnlyAtStartUpAndFromSevenDays) {
    // first_seen is written to the record and clock is the check's time; age is clock minus
    // first_seen, floored at 0, so exactly 604800 seconds forces and 604799 does not.
    struct Case {
        uint64_t first_seen;
        uint64_t clock;
        bool startup;
        bool forced;
    } cases[] = {
        {kNow - 604800, kNow, true, true},
        {kNow - 604799, kNow, true, false},
        {0, kNow, true, true},
        {kNow - 604800, kNow, false, false},  // later loop checks and focus checks never force
        {0, kNow, false, false},
        {kNow + 1000, kNow, true, false},  // first seen after the clock: age 0
        {0, 0, true, false},               // clock before 1970: age 0
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.first_seen) + " at " + std::to_string(c.clock) +
                                 (c.startup ? " start-up" : " later");
        FakeApp other;
        auto slot = std::make_shared<PendingUpdate>();
        other.state().manage(slot);
        other.app_data = data_dir;
        other.fake_updater.check_answer = std::optional<platform::Update>(update_1_6_0());
        // ofstream truncates, so each round's record replaces the last.
        record_first_seen(c.first_seen);
        run_check(other, c.startup, [&] { return c.clock; });
        if (c.forced) {
            EXPECT_EQ(other.fake_notifier.shown, std::vector<FakeNotifier::Shown>{kInstalling})
                << what;
            ASSERT_EQ(other.fake_updater.installs().size(), 1u) << what;
            EXPECT_EQ(other.fake_updater.installs()[0].update.version, "1.6.0") << what;
            EXPECT_EQ(other.fake_updater.installs()[0].package,
                      (std::vector<uint8_t>{'p', 'k', 'g'}))
                << what;
            // A forced install takes the update out of the slot.
            EXPECT_FALSE(slot->update) << what;
        } else {
            EXPECT_TRUE(other.fake_notifier.shown.empty()) << what;
            EXPECT_TRUE(other.fake_updater.installs().empty()) << what;
            EXPECT_TRUE(slot->update) << what;
        }
    }
}

TEST_F(UpdateCheckTest, FailedForcedInstallLeavesNothingAndTheNextCheckKeepsItQuietly) {
    record_first_seen(kNow - 604800);
    app.fake_updater.install_error = platform::Error{"Permission denied (os error 13)"};
    // The record is seven days old, so this start-up check forces an install, which fails.
    check(true);
    EXPECT_EQ(app.fake_notifier.shown, std::vector<FakeNotifier::Shown>{kInstalling});
    EXPECT_FALSE(pending_version());

    // The record already names 1.6.0, so the later check stores it again without a ready notice
    // and does not install.
    check(false);
    EXPECT_EQ(pending_version(), "1.6.0");
    EXPECT_EQ(app.fake_notifier.shown.size(), 1u);
    EXPECT_EQ(app.fake_updater.installs().size(), 1u);
}

TEST_F(UpdateCheckTest, ANotificationThatFailsDoesNotStopTheCheck) {
    app.fake_notifier.error = platform::Error{"no notification server"};
    check(false);
    EXPECT_EQ(pending_version(), "1.6.0");
}

TEST_F(UpdateCheckTest, AfterAFailedInstallTheSameVersionIsPendingAgainWithoutANotification) {
    check(false);
    app.fake_updater.install_error = platform::Error{"installer did not start"};
    // update_install takes the update out of the slot, so after a failure none is left.
    auto installed = update_install(app);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "installer did not start");
    // ready is empty when nothing is pending and holds the version otherwise, as the later check
    // shows.
    EXPECT_FALSE(update_status(app).ready);
    EXPECT_EQ(update_install(app).error().message, "Kurulacak güncelleme yok.");

    // The record from the first check names 1.6.0, so the update comes back pending with no second
    // notice.
    check(false);
    EXPECT_EQ(update_status(app).ready, "1.6.0");
    EXPECT_EQ(app.fake_notifier.shown.size(), 1u);
}

TEST_F(UpdateCheckTest, OverlappingChecksBothDownloadAndTheLockIsNotHeldMeanwhile) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> inside{0};
    // Each download enters the hook, counts itself and blocks until release fires.
    app.fake_updater.during_download = [&] {
        ++inside;
        released.wait();
    };
    auto first = std::async(std::launch::async, [&] { check(true); });
    auto second = std::async(std::launch::async, [&] { check(false); });
    // Waits up to 500 × 10 ms for both checks to reach the download.
    for (int i = 0; i < 500 && inside.load() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(inside.load(), 2);
    // Both are waiting on the network: the page still gets its answer.
    auto status = std::async(std::launch::async, [&] { return update_status(app); });
    // A status call must finish within 5 s while both downloads block; nothing is stored yet, so
    // ready is empty.
    ASSERT_EQ(status.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(status.get().ready);

    // Release must come before get(), or both futures would wait forever on the hook.
    release.set_value();
    first.get();
    second.get();
    EXPECT_EQ(app.fake_updater.download_calls.load(), 2);
    EXPECT_EQ(pending_version(), "1.6.0");
    // Each saw the version first or found the other's record.
    EXPECT_GE(app.fake_notifier.shown.size(), 1u);
    EXPECT_LE(app.fake_notifier.shown.size(), 2u);
}

TEST_F(UpdateCheckTest, AtMostTwoDownloadsAndAThirdCheckEndsWithoutOne) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    app.fake_updater.during_download = [released] { released.wait(); };
    // Focus checks as a window would start them, more than the runtime's
    // workers: each asks the feed, two download, the others end.
    const int checks = static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) + 2;
    for (int i = 0; i < checks; ++i) spawn_update_check_on_focus(app);
    // Up to 10 s for every check to ask the feed.
    for (int i = 0; i < 1000 && app.fake_updater.check_calls.load() < checks; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(app.fake_updater.check_calls.load(), checks);
    // A grace period: no third download may start while both slots stay taken.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(app.fake_updater.download_calls.load(), 2);
    {
        std::lock_guard lock(pending->lock);
        EXPECT_EQ(pending->downloads, 2);
    }

    release.set_value();
    for (int i = 0; i < 1000 && !pending_version(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pending_version(), "1.6.0");
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(pending->lock);
            // Waits for both downloading checks to give their slots back.
            if (pending->downloads == 0) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Both slots are free again: once the pending update is gone, a check downloads.
    {
        std::lock_guard lock(pending->lock);
        EXPECT_EQ(pending->downloads, 0);
        // Emptying the slot lets the next check download instead of ending early.
        pending->update.reset();
    }
    check(false);
    // A third download shows that no slot stayed taken.
    EXPECT_EQ(app.fake_updater.download_calls.load(), 3);
    EXPECT_EQ(pending_version(), "1.6.0");
}

TEST(ReadyBody, VersionTextThenOneBlankThenTheMessage) {
    // The version goes in as given, spaces included: " 2.0.0-rc.1 " leaves two spaces before the
    // message.
    EXPECT_EQ(ready_body("1.6.0"),
              "1.6.0 sürümü indirildi. Panelin köşesindeki Güncelle düğmesiyle kurabilirsiniz.");
    EXPECT_EQ(ready_body(" 2.0.0-rc.1 "),
              " 2.0.0-rc.1  sürümü indirildi. Panelin köşesindeki "
              "Güncelle düğmesiyle kurabilirsiniz.");
}

}  // namespace
