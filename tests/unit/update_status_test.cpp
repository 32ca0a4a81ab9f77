/*
 * Tests update_status and update_install on a FakeApp whose managed state holds one shared
 * PendingUpdate, which make_pending fills under its lock. update_status reports the current
 * version plus the pending version and notes, or nulls, and serialize_update_status writes them as
 * JSON in a fixed member order. update_install hands the pending pair to the fake updater and
 * leaves nothing pending, whether the install succeeds or fails.
 */
#include "update/update_status.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_app.h"
#include "update/pending_update.h"

using platform::testing::FakeApp;

namespace {

class UpdateStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every expected JSON starts with "current":"1.5.0" because of this; the dereference
        // assumes parse_version accepts the literal.
        app.ctx.package_info.version = *platform::parse_version("1.5.0");
        // Registers the very object the tests inspect, so what pending shows is what update_status
        // and update_install see.
        app.state().manage(pending);
    }
    void make_pending(std::string version, std::optional<std::string> notes) {
        platform::Update update;
        update.version = std::move(version);
        update.notes = std::move(notes);
        // The first test calls make_pending twice and expects the later version, so a later call
        // replaces the earlier pair.
        std::lock_guard lock(pending->lock);
        // These three bytes are compared in the install test to show the package reaches the
        // updater unchanged.
        pending->update.emplace(std::move(update), std::vector<uint8_t>{1, 2, 3});
    }

    FakeApp app;
    std::shared_ptr<PendingUpdate> pending = std::make_shared<PendingUpdate>();
};

TEST_F(UpdateStatusTest, AnswersInMemberOrderAndChangesNothing) {
    EXPECT_EQ(serialize_update_status(update_status(app)),
              R"({"current":"1.5.0","ready":null,"notes":null})");

    make_pending("1.6.0", std::nullopt);
    EXPECT_EQ(serialize_update_status(update_status(app)),
              R"({"current":"1.5.0","ready":"1.6.0","notes":null})");

    make_pending("1.7.0", "Satır 1\n\"Yedek\" düzeltildi");
    const std::string expected =
        R"({"current":"1.5.0","ready":"1.7.0","notes":"Satır 1\n\"Yedek\" düzeltildi"})";
    EXPECT_EQ(serialize_update_status(update_status(app)), expected);
    // A second call gives the same text and the pair is still pending, so reading the status does
    // not consume it.
    EXPECT_EQ(serialize_update_status(update_status(app)), expected);
    EXPECT_TRUE(pending->update);
}

TEST_F(UpdateStatusTest, InstallTakesThePendingPairOut) {
    EXPECT_EQ(update_install(app).error().message, "Kurulacak güncelleme yok.");
    EXPECT_TRUE(app.fake_updater.installs().empty());

    make_pending("1.6.0", "n");
    ASSERT_TRUE(update_install(app));
    ASSERT_EQ(app.fake_updater.installs().size(), 1u);
    EXPECT_EQ(app.fake_updater.installs()[0].update.version, "1.6.0");
    EXPECT_EQ(app.fake_updater.installs()[0].package, (std::vector<uint8_t>{1, 2, 3}));
    // Installing takes the pair out of pending.
    EXPECT_FALSE(pending->update);
}

TEST_F(UpdateStatusTest, AFailedInstallAnswersTheUpdaterTextAndLeavesNothingPending) {
    make_pending("1.6.0", "n");
    app.fake_updater.install_error = platform::Error{"Text file busy (os error 26)"};
    // The updater's own error text becomes the answer's message.
    EXPECT_EQ(update_install(app).error().message, "Text file busy (os error 26)");
    EXPECT_EQ(serialize_update_status(update_status(app)),
              R"({"current":"1.5.0","ready":null,"notes":null})");
    // After the failed attempt nothing is pending, so a second install gets the no-update message
    // and the updater still counts one attempt.
    EXPECT_EQ(update_install(app).error().message, "Kurulacak güncelleme yok.");
    EXPECT_EQ(app.fake_updater.installs().size(), 1u);
}

}  // namespace
