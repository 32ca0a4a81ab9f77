/*
 * Parses URL-pattern text into components and decides whether a page command may run for a caller.
 * command_allowed checks the denied table for the command before the allowed table. A grant entry
 * must first match the caller's window or web view label by glob, then its context: a local grant
 * admits only local callers, a remote grant only non-local callers whose URL matches the pattern
 * in every component. glob_match serves both the labels and the URL components.
 */
#include "platform/grants.h"

#include "platform/text/url.h"

namespace platform {

// Reads the constructor-string form "scheme://host[:port][/path][?query][#fragment]".
// Only literal components and "*" wildcards are supported: that is all the
// grants of this framework use.
std::optional<UrlPattern> parse_url_pattern(const std::string& text) {
    auto scheme_end = text.find("://");
    // Text without "://", or with an empty scheme such as "://host", is refused.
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

    // The last colon splits off the port: "host:8080" gives port "8080". With no colon the port
    // stays empty, and an empty pattern matches only an empty port.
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

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matching with one backtrack point: the last '*' seen.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch after a '*', the star takes one more text character and matching
            // restarts just after the star. For pattern "*.x" and text "a.x", the star takes "a"
            // and ".x" then matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

bool pattern_accepts(const UrlPattern& pattern, const Url& url) {
    // The query and fragment are matched without their '?' and '#'.
    auto strip = [](std::string s) { return s.empty() ? s : s.substr(1); };
    return glob_match(pattern.protocol, url.scheme()) &&
           glob_match(pattern.hostname, url.hostname()) && glob_match(pattern.port, url.port()) &&
           glob_match(pattern.pathname, url.pathname()) &&
           glob_match(pattern.search, strip(url.search())) &&
           glob_match(pattern.hash, strip(url.hash()));
}

bool entry_matches(const CommandGrant& grant, const Caller& caller) {
    bool target = false;
    // Matches if any window or web view pattern matches. With both lists empty, no entry ever
    // matches.
    for (const auto& w : grant.windows) target = target || glob_match(w, caller.window_label);
    for (const auto& v : grant.webviews) target = target || glob_match(v, caller.webview_label);
    if (!target) return false;
    // A local grant refuses every non-local caller, whatever its remote pattern.
    if (grant.context.local) return caller.local;
    return !caller.local && caller.url && grant.context.remote &&
           pattern_accepts(*grant.context.remote, *caller.url);
}

bool any_matches(const std::map<std::string, std::vector<CommandGrant>>& table,
                 std::string_view command, const Caller& caller) {
    auto it = table.find(std::string(command));
    if (it == table.end()) return false;
    for (const auto& grant : it->second) {
        if (entry_matches(grant, caller)) return true;
    }
    return false;
}

}  // namespace

bool command_allowed(const CommandGrants& grants, std::string_view command, const Caller& caller) {
    // A denied entry wins over any allowed entry for the same caller.
    if (any_matches(grants.denied, command, caller)) return false;
    return any_matches(grants.allowed, command, caller);
}

std::string acl_rejection(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace platform
