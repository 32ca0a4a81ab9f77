#include "shell/navigation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/testing/fake_app.h"
#include "platform/text/url.h"

using platform::testing::FakeApp;

namespace {

// "{app}" stands for the web application's host, "{APP}" for it in upper case.
std::string with_host(std::string text) {
    const std::string host = kAppHost;
    std::string upper = host;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{app}", host}, {"{APP}", upper}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

platform::Url url_of(const std::string& text) {
    auto parsed = platform::parse_url(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? parsed.value() : platform::Url{};
}

struct LinkCase {
    const char* input;
    bool allowed;
    // What the system opener is asked to open; nothing when it is not called.
    std::optional<const char*> opened;
};

std::vector<std::string> opened_list(const std::optional<const char*>& opened) {
    if (!opened) return {};
    return {with_host(*opened)};
}

TEST(Navigation, RuleTable) {
    const LinkCase cases[] = {
        // The program's own pages: the custom scheme on its host, exactly.
        {"app://localhost/index.html", true, std::nullopt},
        {"APP://localhost/marka/x.webp?a#b", true, std::nullopt},
        {"app://localhost", true, std::nullopt},
        {"app://other/index.html", false, std::nullopt},
        {"app://localhost./index.html", false, std::nullopt},
        {"app://LOCALHOST/index.html", false, std::nullopt},  // an opaque host keeps its case
        {"app:/index.html", false, std::nullopt},
        {"app:localhost", false, std::nullopt},
        // A server on loopback is another site: https goes to the browser,
        // http nowhere.
        {"http://localhost/", false, std::nullopt},
        {"http://localhost:1430/index.html?x#y", false, std::nullopt},
        {"HTTP://LocalHost/index.html", false, std::nullopt},
        {"https://localhost/", false, "https://localhost/"},
        {"https://localhost:8443/app?x#y", false, "https://localhost:8443/app?x#y"},
        {"https://LOCALHOST/", false, "https://localhost/"},
        // The web application, whatever the port, path, query or fragment.
        {"https://{app}/app", true, std::nullopt},
        {"https://{app}", true, std::nullopt},
        {"https://{app}:8443/app/satislar?sayfa=2#ust", true, std::nullopt},
        {"https://user:secret@{app}/app", true, std::nullopt},
        {"HTTPS://{APP}/App", true, std::nullopt},
        // Plain http there is refused, and http is never handed out.
        {"http://{app}/app", false, std::nullopt},
        {"HtTp://{APP}/app", false, std::nullopt},
        {"http://localhost./", false, std::nullopt},
        {"http://127.0.0.1/", false, std::nullopt},
        {"http://[::1]/", false, std::nullopt},
        // Look-alike hosts are other sites, opened in the browser.
        {"https://{app}./app", false, "https://{app}./app"},
        {"https://{app}.example.com/", false, "https://{app}.example.com/"},
        {"https://{app}x/", false, "https://{app}x/"},
        {"https://x{app}/", false, "https://x{app}/"},
        {"https://evil.{app}/", false, "https://evil.{app}/"},
        {"https://localhost.example.com/", false, "https://localhost.example.com/"},
        // Any other https site, in the parser's serialisation.
        {"https://example.com/a", false, "https://example.com/a"},
        {"HTTPS://Example.COM:443/a b?q#f", false, "https://example.com/a%20b?q#f"},
        {"https://b\xC3\xBC"
         "cher.example/",
         false, "https://xn--bcher-kva.example/"},
        {"https://[::1]:8443/", false, "https://[::1]:8443/"},
        // Mail and telephone go to their handlers.
        {"mailto:destek@example.com?subject=Merhaba", false,
         "mailto:destek@example.com?subject=Merhaba"},
        {"MAILTO:destek@example.com", false, "mailto:destek@example.com"},
        {"tel:+905551112233", false, "tel:+905551112233"},
        // Blobs and about pages stay.
        {"blob:https://{app}/5b2c0e1a-0000-4000-8000-000000000000", true, std::nullopt},
        {"about:blank", true, std::nullopt},
        {"about:srcdoc", true, std::nullopt},
        // Everything else is refused and goes nowhere.
        {"data:text/html,<p>hi</p>", false, std::nullopt},
        {"file:///etc/passwd", false, std::nullopt},
        {"ftp://example.com/f.txt", false, std::nullopt},
        {"javascript:alert(1)", false, std::nullopt},
        {"wss://{app}/socket", false, std::nullopt},
        {"sms:+905551112233", false, std::nullopt},
    };
    for (const LinkCase& c : cases) {
        const std::string input = with_host(c.input);
        SCOPED_TRACE(input);
        FakeApp app;
        EXPECT_EQ(navigation_allowed(app, url_of(input)), c.allowed);
        EXPECT_EQ(app.fake_opener.urls, opened_list(c.opened));
        EXPECT_TRUE(app.fake_opener.paths.empty());
    }
}

TEST(Navigation, NewWindowAlwaysRefusedAndHandsOutOnlyExternalSchemes) {
    const struct {
        const char* input;
        std::optional<const char*> opened;
    } cases[] = {
        // The web application's own pages go to the browser like any other.
        {"https://{app}/app", "https://{app}/app"},
        {"https://{app}:8443/app#x", "https://{app}:8443/app#x"},
        {"https://localhost/", "https://localhost/"},
        {"https://example.com/", "https://example.com/"},
        {"mailto:destek@example.com", "mailto:destek@example.com"},
        {"tel:+905551112233", "tel:+905551112233"},
        // Nothing at all for the rest, allowed navigations included.
        {"http://{app}/app", std::nullopt},
        {"http://localhost/", std::nullopt},
        {"app://localhost/index.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"blob:https://{app}/5b2c0e1a-0000-4000-8000-000000000000", std::nullopt},
        {"data:text/html,x", std::nullopt},
        {"file:///tmp/x", std::nullopt},
        {"javascript:void(0)", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string input = with_host(c.input);
        SCOPED_TRACE(input);
        FakeApp app;
        EXPECT_FALSE(on_new_window(app, url_of(input)));
        EXPECT_EQ(app.fake_opener.urls, opened_list(c.opened));
    }
}

TEST(Navigation, ExternalSchemes) {
    const struct {
        const char* input;
        bool external;
    } cases[] = {
        {"https://example.com/", true},   {"HTTPS://example.com/", true},
        {"mailto:a@example.com", true},   {"tel:1", true},
        {"http://example.com/", false},   {"app://localhost/index.html", false},
        {"ftp://example.com/", false},    {"file:///tmp", false},
        {"about:blank", false},           {"telnet://example.com/", false},
        {"mailtox:a@example.com", false}, {"javascript:x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(is_external_scheme(url_of(c.input)), c.external);
    }
}

TEST(Navigation, OpenerFailureIsDropped) {
    FakeApp app;
    app.fake_opener.error = platform::Error{"no handler for tel"};

    EXPECT_FALSE(navigation_allowed(app, url_of("tel:+905551112233")));
    EXPECT_FALSE(navigation_allowed(app, url_of("https://example.com/")));
    EXPECT_FALSE(on_new_window(app, url_of(with_host("https://{app}/app"))));
    open_link_externally(app, url_of("mailto:a@example.com"));

    // Every call was tried; nothing was shown or changed because they failed.
    EXPECT_EQ(app.fake_opener.urls,
              (std::vector<std::string>{"tel:+905551112233", "https://example.com/",
                                        with_host("https://{app}/app"), "mailto:a@example.com"}));
    EXPECT_EQ(app.fake_notifier.calls, 0);
    EXPECT_TRUE(app.windows.empty());
    EXPECT_FALSE(app.exit_code.has_value());
}

}  // namespace
