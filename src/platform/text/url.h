#pragma once
// URLs after the WHATWG URL Standard: the basic URL parser (without state
// override), host parsing, serialisation and the URL API's component getters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform {

// The texts of parse failures. They reach the page unchanged, so they are
// fixed; each names one family of the standard's failing validation errors.
namespace url_error {
inline constexpr const char* relative_without_base = "relative URL without a base";
inline constexpr const char* relative_with_opaque_base =
    "relative URL with a cannot-be-a-base base";
inline constexpr const char* empty_host = "empty host";
inline constexpr const char* invalid_port = "invalid port number";
inline constexpr const char* invalid_ipv4 = "invalid IPv4 address";
inline constexpr const char* invalid_ipv6 = "invalid IPv6 address";
inline constexpr const char* invalid_domain_character = "invalid domain character";
inline constexpr const char* invalid_host_character = "invalid host character";
inline constexpr const char* invalid_idna = "invalid international domain name";
}  // namespace url_error

enum class HostKind {
    none,    // no host at all ("mailto:x", "sc:/p")
    empty,   // the empty host ("file:///p", "sc:///p")
    domain,  // lower-case ASCII, after domain to ASCII
    ipv4,    // dotted decimal
    ipv6,    // compressed, within brackets
    opaque,  // the host of a non-special URL, percent-encoded
};

// A URL record as the parser leaves it. Every text is ASCII: whatever needs it
// is already percent-encoded or punycoded.
struct UrlRecord {
    std::string scheme;  // lower case, without ':'
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::none;
    std::string host;               // serialised; "" for none and empty
    std::optional<uint16_t> port;   // null when none or the scheme's default
    std::vector<std::string> path;  // segments, unless the path is opaque
    std::optional<std::string> opaque_path;
    std::optional<std::string> query;     // without '?'
    std::optional<std::string> fragment;  // without '#'
};

// A parsed absolute URL; the getters are those of the URL API.
struct Url {
    UrlRecord record;

    std::string href() const;
    std::string protocol() const;  // "https:"
    std::string scheme() const;    // "https"
    std::string username() const;
    std::string password() const;
    std::string host() const;                         // host[:port]
    std::string hostname() const;                     // "" when there is none
    std::string port() const;                         // "" when default or none
    std::optional<uint16_t> port_number() const;      // port() as a number
    std::optional<uint16_t> port_or_default() const;  // with the scheme's default
    std::string pathname() const;
    std::string search() const;  // "" or "?query"
    std::string hash() const;    // "" or "#fragment"
    std::string origin() const;  // "null" for opaque origins
    bool has_opaque_path() const;
    bool has_host() const;
    bool is_special() const;
};

// "ftp", "file", "http", "https", "ws" and "wss".
bool is_special_scheme(std::string_view scheme);
std::optional<uint16_t> default_port(std::string_view scheme);

// Parses UTF-8 `input` (malformed bytes count as U+FFFD), optionally against
// `base`. A failure carries one of the url_error texts.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// The host parser's domain-to-ASCII step: UTS #46 ToASCII with CheckHyphens
// off, CheckBidi and CheckJoiners on, nontransitional processing, and
// UseSTD3ASCIIRules and VerifyDnsLength set to `be_strict`. Takes UTF-8.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace platform
