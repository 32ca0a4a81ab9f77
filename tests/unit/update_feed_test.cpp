/*
 * Tests read_update_feed, which parses feed text for one platform against the installed version
 * and gives an error, no update, or an Update. feed builds a valid body with entries for two
 * platforms, and read asks for linux-x86_64 with 1.5.0 installed.
 */
#include "platform/updater/update_feed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// "untrusted comment: x\n" in Base64: any decodable text will do here.
const std::string kSignature = "dW50cnVzdGVkIGNvbW1lbnQ6IHgK";

// Both platforms share the signature; only the linux-x86_64 entry is read.
json feed(const std::string& version) {
    return {{"version", version},
            {"notes", "Yenilikler"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64",
               {{"url", "https://panel.norvel.test/indir/n.run"}, {"signature", kSignature}}},
              {"windows-x86_64",
               {{"url", "https://panel.norvel.test/indir/n.exe"}, {"signature", kSignature}}}}}};
}

platform::Result<std::optional<platform::Update>> read(const json& body) {
    return platform::read_update_feed(body.dump(), *platform::parse_version("1.5.0"),
                                      "linux-x86_64");
}

TEST(UpdateFeed, ANewerVersionForThisPlatformIsAnUpdate) {
    auto found = read(feed("1.6.0"));
    ASSERT_TRUE(found && *found);
    const platform::Update& u = **found;
    EXPECT_EQ(u.version, "1.6.0");
    EXPECT_EQ(u.current_version, "1.5.0");
    EXPECT_EQ(u.notes, "Yenilikler");
    EXPECT_EQ(u.date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(u.download_url, "https://panel.norvel.test/indir/n.run");
    // The signature comes back decoded from the Base64 the feed carries.
    EXPECT_EQ(u.signature, "untrusted comment: x\n");
}

TEST(UpdateFeed, OnlyAGreaterSemanticVersionCounts) {
    // Build metadata does not count, so 1.5.0+build7 equals 1.5.0; a pre-release ranks below its
    // release, so 1.5.0-rc.1 is older and 2.0.0-rc.1 newer; 1.10.0 compares numerically, above
    // 1.5.0.
    struct Case {
        const char* version;
        bool update;
    } cases[] = {{"1.6.0", true},  {"1.5.1", true},         {"2.0.0-rc.1", true},
                 {"1.5.0", false}, {"1.5.0+build7", false}, {"1.5.0-rc.1", false},
                 {"1.4.9", false}, {"0.9.0", false},        {"1.10.0", true}};
    for (const Case& c : cases) {
        auto found = read(feed(c.version));
        // Even older versions are read without error; they just give no update.
        ASSERT_TRUE(found) << c.version << ": " << found.error().message;
        EXPECT_EQ(found->has_value(), c.update) << c.version;
    }
}

TEST(UpdateFeed, WithoutNotesTheyAreNone) {
    json body = feed("1.6.0");
    body.erase("notes");
    // pub_date goes too; only notes is checked for being empty.
    body.erase("pub_date");
    auto found = read(body);
    ASSERT_TRUE(found && *found);
    EXPECT_FALSE((*found)->notes);
}

TEST(UpdateFeed, NoPackageForThisPlatformIsNoUpdate) {
    json body = feed("1.6.0");
    body["platforms"].erase("linux-x86_64");
    auto found = read(body);
    // A missing package for this platform is no update, not an error.
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
}

TEST(UpdateFeed, UnreadableFeedsAreErrors) {
    const auto with = [](auto change) {
        json body = feed("1.6.0");
        change(body);
        return body.dump();
    };
    // Each is one fault in an otherwise valid feed: no version or a non-string one, a "v" prefix
    // or a two-part version, no platforms, an entry that is a string, a plain http url, no url, a
    // signature that is not Base64, or no signature.
    const std::string cases[] = {
        "",
        "not json",
        "[1]",
        with([](json& b) { b.erase("version"); }),
        with([](json& b) { b["version"] = 160; }),
        with([](json& b) { b["version"] = "v1.6.0"; }),
        with([](json& b) { b["version"] = "1.6"; }),
        with([](json& b) { b.erase("platforms"); }),
        with([](json& b) { b["platforms"]["linux-x86_64"] = "https://x"; }),
        with([](json& b) { b["platforms"]["linux-x86_64"]["url"] = "http://panel.norvel.test/n"; }),
        with([](json& b) { b["platforms"]["linux-x86_64"].erase("url"); }),
        with([](json& b) { b["platforms"]["linux-x86_64"]["signature"] = "not*base64"; }),
        with([](json& b) { b["platforms"]["linux-x86_64"].erase("signature"); }),
    };
    for (const std::string& body : cases) {
        auto found =
            platform::read_update_feed(body, *platform::parse_version("1.5.0"), "linux-x86_64");
        EXPECT_FALSE(found) << body;
    }
}

}  // namespace
