#include "shell/navigation.h"

#include <string>

#include "config/app_context.h"
#include "platform/bridge/local_origin.h"

namespace {

// The parser has already lowered scheme and domain, so plain equality is
// the whole comparison; a trailing dot or a longer name is another host.
bool host_is(const platform::Url& url, const char* host) {
    return url.has_host() && url.hostname() == host;
}

}  // namespace

bool navigation_allowed(platform::App& app, const platform::Url& url) {
    const std::string scheme = url.scheme();
    if (scheme == "blob" || scheme == "about") return true;
    // The program's own pages live on the custom scheme alone: a server on
    // loopback, http or https, is another site like any other.
    if (scheme == platform::kLocalScheme && host_is(url, platform::kLocalHost)) return true;
    if (scheme == "https" && host_is(url, kAppHost)) return true;
    open_link_externally(app, url);
    return false;
}

bool on_new_window(platform::App& app, const platform::Url& url) {
    // Even the web application's own pages go to the browser: the program
    // has one window.
    open_link_externally(app, url);
    return false;
}

void open_link_externally(platform::App& app, const platform::Url& url) {
    if (!is_external_scheme(url)) return;
    // A missing handler (no telephone program, say) is nothing to report.
    (void)app.opener().open_url(url.href());
}

bool is_external_scheme(const platform::Url& url) {
    const std::string scheme = url.scheme();
    return scheme == "tel" || scheme == "mailto" || scheme == "https";
}
