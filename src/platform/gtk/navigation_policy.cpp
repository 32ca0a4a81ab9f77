#include "platform/gtk/navigation_policy.h"

#include <array>
#include <string>

#include "platform/bridge/local_origin.h"
#include "platform/text/url.h"

namespace platform::gtk {

bool may_start_unjudged(std::string_view uri) {
    auto url = parse_url(uri);
    if (!url) return true;
    const std::string scheme = url.value().scheme();
    // mailto: and tel: have no engine handler: a frame's load of them ends
    // silently, the main frame's fails and is judged then. The command
    // bridge's scheme is no page of any frame.
    static constexpr std::array<std::string_view, 7> kStartUnjudged = {
        "http", "https", kLocalScheme, "blob", "about", "mailto", "tel"};
    for (std::string_view s : kStartUnjudged) {
        if (scheme == s) return true;
    }
    return false;
}

bool shows_nowhere(std::string_view uri) {
    auto url = parse_url(uri);
    if (!url) return false;
    const std::string scheme = url.value().scheme();
    return scheme == "mailto" || scheme == "tel";
}

bool rule_admits(const NavigationRule& rule, std::string_view uri) {
    if (!rule) return true;
    auto url = parse_url(uri);
    return !url || rule(url.value());
}

}  // namespace platform::gtk
