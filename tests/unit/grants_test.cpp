/*
 * Tests the command grant check. command_allowed combines grants built for one host with a Caller
 * that carries window and webview labels plus either a local flag or a parsed page URL.
 * allowed_from builds that Caller, treating the word "local" as the loader page and anything else
 * as a URL that must parse. The tests cover every command name from the local page and the https
 * host, refused pages, windows and names, denied entries winning over grants, and glob_match's
 * star rules.
 */
#include <gtest/gtest.h>

#include "config/command_grants.h"
#include "platform/grants.h"
#include "platform/text/url.h"

namespace {

// Built once and shared by every test that only reads it; DeniedEntriesWin builds its own copy
// because it adds to the grants.
const platform::CommandGrants& grants() {
    static const platform::CommandGrants g = build_command_grants("panel.example");
    return g;
}

bool allowed_from(std::string_view command, const std::string& page,
                  const std::string& window = "main") {
    platform::Caller caller;
    // Window and webview carry the same label, so a non-main label refuses the caller through
    // either field.
    caller.window_label = caller.webview_label = window;
    if (page == "local") {
        caller.local = true;
        return platform::command_allowed(grants(), command, caller);
    }
    auto url = platform::parse_url(page);
    EXPECT_TRUE(url.ok()) << page;
    if (!url) return false;
    // caller.url points into the local url, so it is only valid until this function returns; a
    // failed parse counts as a refusal and also as a test failure.
    caller.url = &url.value();
    return platform::command_allowed(grants(), command, caller);
}

TEST(CommandGrantCheck, EveryCommandFromTheLoaderAndTheWebApplication) {
    for (auto command : kCommandNames) {
        SCOPED_TRACE(std::string(command));
        EXPECT_TRUE(allowed_from(command, "local"));
        EXPECT_TRUE(allowed_from(command, "https://panel.example/app"));
        EXPECT_TRUE(allowed_from(command, "https://panel.example/app?tab=2#x"));
        // Port 443 is https's default, so naming it keeps the same origin; the next line shows
        // that the host comparison ignores case.
        EXPECT_TRUE(allowed_from(command, "https://panel.example:443/"));
        EXPECT_TRUE(allowed_from(command, "https://PANEL.example/deep/path/"));
    }
}

TEST(CommandGrantCheck, RefusedCallers) {
    const char* pages[] = {
        "http://panel.example/app",        // not https
        "https://other.example/app",       // another host
        "https://panel.example.evil/app",  // a host that only begins like it
        "https://x.panel.example/app",     // a subdomain
        "https://panel.example:8443/app",  // not the default port
        "app://localhost/index.html",      // a local page judged as remote
        "file:///etc/passwd",
    };
    for (auto page : pages) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(allowed_from("backup_save", page));
        EXPECT_FALSE(allowed_from("window_minimize", page));
    }
    // Another window, even on an allowed page.
    EXPECT_FALSE(allowed_from("window_minimize", "local", "other"));
    EXPECT_FALSE(allowed_from("update_status", "https://panel.example/app", "settings"));
}

// Near misses of real names (case, a trailing space, a dash, dotted plugin-style names, empty)
// must all be refused from both allowed pages, so matching is exact.
TEST(CommandGrantCheck, OnlyTheFifteenNamesAreGranted) {
    const char* names[] = {
        "Window_minimize",     "window_minimize ", "window-minimize",  "",
        "notification.notify", "opener.open_url",  "autostart.enable", "updater.check",
        "window.close"};
    for (auto name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(allowed_from(name, "local"));
        EXPECT_FALSE(allowed_from(name, "https://panel.example/app"));
    }
    // The refusal text embeds the command name verbatim.
    EXPECT_EQ(platform::acl_rejection("backup_save"), "Command backup_save not allowed by ACL");
}

TEST(CommandGrantCheck, DeniedEntriesWin) {
    platform::CommandGrants g = build_command_grants("panel.example");
    // One extra denied entry for window_minimize only; window_close on the same caller stays
    // granted, so a denial does not spill over to other commands.
    g.denied["window_minimize"].push_back(
        platform::CommandGrant{{true, std::nullopt}, {"main"}, {}});
    platform::Caller caller{"main", "main", true, nullptr};
    EXPECT_FALSE(platform::command_allowed(g, "window_minimize", caller));
    EXPECT_TRUE(platform::command_allowed(g, "window_close", caller));
}

TEST(Glob, Wildcards) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},  {"main", "mainx", false}, {"main", "", false},  {"*", "", true},
        {"*", "anything", true}, {"/*", "/", true},        {"/*", "/a/b", true}, {"/*", "a", false},
        {"a*c", "abbbc", true},  {"a*c", "abbbd", false},  {"*b*", "abc", true}, {"a**", "a", true},
        {"", "", true},          {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}

}  // namespace
