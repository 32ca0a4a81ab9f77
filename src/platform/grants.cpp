#include "platform/grants.h"

namespace platform {

// Reads the constructor-string form "scheme://host[:port][/path][?query][#fragment]".
// Only literal components and "*" wildcards are supported: that is all the
// grants of this framework use.
std::optional<UrlPattern> parse_url_pattern(const std::string& text) {
    auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
    UrlPattern p;
    p.protocol = text.substr(0, scheme_end);
    std::string rest = text.substr(scheme_end + 3);

    auto take_tail = [&rest](char mark) {
        auto at = rest.find(mark);
        if (at == std::string::npos) return std::string();
        std::string tail = rest.substr(at + 1);
        rest.erase(at);
        return tail;
    };
    std::string hash = take_tail('#');
    std::string search = take_tail('?');

    auto path_at = rest.find('/');
    std::string authority = rest.substr(0, path_at);
    std::string path = path_at == std::string::npos ? std::string() : rest.substr(path_at);

    auto colon = authority.rfind(':');
    if (colon != std::string::npos) {
        p.port = authority.substr(colon + 1);
        authority.erase(colon);
    }
    if (authority.empty()) return std::nullopt;
    p.hostname = authority;
    p.pathname = (path.empty() || path == "/") ? "*" : path;
    p.search = search.empty() ? "*" : search;
    p.hash = hash.empty() ? "*" : hash;
    return p;
}

}  // namespace platform
