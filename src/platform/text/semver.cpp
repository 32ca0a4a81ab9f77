/*
 * Parses and orders semantic versions. parse_version strips a '+' build part, then a '-'
 * pre-release part, validating each as dot-separated identifiers, and needs exactly three numeric
 * core parts. operator<=> compares the three numbers and then the pre-release through compare_pre,
 * never looking at the build, and operator== is defined through it.
 */
#include "platform/text/semver.h"

#include <charconv>
#include <vector>

#include "platform/text/split.h"

namespace platform {

namespace {

bool is_numeric(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Identifiers are non-empty runs of ASCII letters, digits and '-'; with pre set, an all-digit
// identifier may not start with '0' unless it is "0", e.g. "rc.01" fails.
bool valid_identifiers(std::string_view s, bool pre) {
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty()) return false;
        for (char c : id) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-';
            if (!ok) return false;
        }
        if (pre && is_numeric(id) && id.size() > 1 && id[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::optional<uint64_t> parse_number(std::string_view s) {
    // Leading zeros are refused, e.g. "01"; from_chars reports values above the uint64_t range as
    // an error, so those fail too.
    if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Pre-release precedence: numeric identifiers compare as numbers and sort
// before alphanumeric ones; a shorter list of equal prefix sorts first.
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        // No pre-release ranks above any pre-release.
        if (a.empty() && b.empty()) return std::strong_ordering::equal;
        return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    auto xs = split_at(a, '.'), ys = split_at(b, '.');
    for (size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        bool xn = is_numeric(xs[i]), yn = is_numeric(ys[i]);
        if (xn && yn) {
            // Since parsed identifiers have no leading zeros, the longer number is the larger,
            // e.g. "10" > "9", and equal lengths compare digit by digit with no overflow.
            if (xs[i].size() != ys[i].size()) return xs[i].size() <=> ys[i].size();
            if (auto c = xs[i].compare(ys[i]); c != 0) return c <=> 0;
        } else if (xn != yn) {
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = xs[i].compare(ys[i]); c != 0) {
            return c <=> 0;
        }
    }
    return xs.size() <=> ys.size();
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    // The build is cut first, so a '-' inside it stays there: "1.0.0+b-1" has no pre-release,
    // while "1.0.0-rc-1" has pre-release "rc-1".
    size_t plus = text.find('+');
    if (plus != text.npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    size_t dash = text.find('-');
    if (dash != text.npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto parts = split_at(text, '.');
    // An empty part, e.g. "1..0", fails later in parse_number.
    if (parts.size() != 3) return std::nullopt;
    auto major = parse_number(parts[0]), minor = parse_number(parts[1]),
         patch = parse_number(parts[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

std::string Version::to_string() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

// Equality ignores the build, so "1.0.0+a" == "1.0.0+b".
bool Version::operator==(const Version& other) const { return (*this <=> other) == 0; }

std::strong_ordering Version::operator<=>(const Version& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    return compare_pre(pre, other.pre);
}

}  // namespace platform
