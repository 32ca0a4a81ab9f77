/*
 * Parses URL strings into a UrlRecord and reads them back out through Url. preprocess turns the
 * UTF-8 input into code points, drops tabs and newlines and trims C0 controls and spaces;
 * basic_parse then runs a state machine over the result, with one buffer from which schemes,
 * userinfo, hosts, ports and path segments are cut, and an optional base record for relative
 * input. Hosts pass through parse_host, which picks IPv6, opaque, IPv4 or domain form and stores
 * the serialized text. parse_url wraps basic_parse, and the Url accessors build href, origin and
 * the parts from the record.
 */
#include "platform/text/url.h"

#include <array>
#include <utility>

#include "platform/text/split.h"
#include "platform/text/utf8.h"

namespace platform {

namespace {

using Text = std::u32string;

// Beyond Unicode, so it never equals an input code point.
constexpr char32_t kEof = 0x110000;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char32_t c) { return is_alpha(c) || is_digit(c); }
// Only ASCII letters change; any other code point comes back as it is.
char32_t to_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Expects a hex digit; e.g. 'F' and 'f' both give 15.
unsigned hex_value(char32_t c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(to_lower(c) - 'a' + 10);
}

// Percent-encode sets, by the byte they test.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_encode_set(unsigned char b, EncodeSet set) {
    // Every set holds all bytes outside 0x20..0x7E, so each byte of a non-ASCII code point's UTF-8
    // form is always encoded; the sets below nest, query inside special_query and path, path
    // inside userinfo.
    if (b < 0x20 || b > 0x7E) return true;
    switch (set) {
        case EncodeSet::c0_control: return false;
        case EncodeSet::fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
        case EncodeSet::query: return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
        case EncodeSet::special_query: return in_encode_set(b, EncodeSet::query) || b == '\'';
        case EncodeSet::path:
            return in_encode_set(b, EncodeSet::query) || b == '?' || b == '^' || b == '`' ||
                   b == '{' || b == '}';
        case EncodeSet::userinfo:
            return in_encode_set(b, EncodeSet::path) || b == '/' || b == ':' || b == ';' ||
                   b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|';
    }
    return true;
}

// Encodes the code point's UTF-8 bytes one at a time, so U+00E9 in a path becomes "%C3%A9" while
// 'a' stays as it is.
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    append_utf8(bytes, c);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (in_encode_set(b, set)) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += ch;
        }
    }
}

std::string percent_encode(const Text& text, EncodeSet set) {
    std::string out;
    for (char32_t c : text) percent_encode(out, c, set);
    return out;
}

// Percent-decodes the UTF-8 encoding of `text` into bytes.
std::string percent_decode(const Text& text) {
    std::string bytes = to_utf8(text);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A '%' without two hex digits after it, e.g. "%zz" or a trailing "%4", is kept as a plain
        // byte.
        if (bytes[i] == '%' && i + 2 < bytes.size() &&
            is_hex(static_cast<unsigned char>(bytes[i + 1])) &&
            is_hex(static_cast<unsigned char>(bytes[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(bytes[i + 2])));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

// The file scheme is special yet has no default port.
struct SpecialScheme {
    std::string_view name;
    std::optional<uint16_t> port;
};

// Looked up by exact, already lowercased name; the stored port is what the port state compares
// against to drop defaults.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// ---- Hosts ------------------------------------------------------------------

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// kind says which parse produced text; text is already the serialized form stored into the record.
struct Host {
    HostKind kind = HostKind::none;
    std::string text;
};

// The IPv4 number parser. Values saturate: anything past 2^32 fails anyway,
// and a part may have any number of digits.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    // "0x" or "0X" selects hex and any other leading '0' selects octal, e.g. "0x7f" is 127 and
    // "010" is 8; a bare "0x" leaves nothing and reads as 0.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        unsigned digit;
        if (radix == 16 && is_hex(c)) {
            digit = hex_value(c);
        } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // Capping at 2^40 keeps the product from overflowing for long digit runs while staying
        // above every limit parse_ipv4 accepts.
        if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_at(domain, '.');
    // One trailing empty label is dropped, so "a.1." ends in a number; an empty domain does not.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // All digits count even where parse_ipv4_number refuses them, e.g. "09", whose leading zero
    // makes it octal; a hex label such as "0x1f" counts through the parse.
    if (!last.empty() && last.find_first_not_of("0123456789") == last.npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<Host> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts = split_at(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return Error{url_error::invalid_ipv4};
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        // Any part that is not a number fails the whole address, e.g. "1.a".
        std::optional<uint64_t> n = parse_ipv4_number(part);
        if (!n) return Error{url_error::invalid_ipv4};
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return Error{url_error::invalid_ipv4};
    }
    // The last number fills the bytes the others leave: with n numbers it must be below
    // 2^(8*(5-n)), e.g. "127.1" allows up to 2^24 and gives 127.0.0.1.
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size()))))
        return Error{url_error::invalid_ipv4};
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        text += std::to_string((address >> shift) & 0xFF);
    }
    return Host{HostKind::ipv4, std::move(text)};
}

// Reads up to eight 16-bit pieces; compress records the piece index where "::" stood, and the
// pieces read after it are moved to the end once the input is done.
Result<Host> parse_ipv6(const Text& input) {
    std::array<uint16_t, 8> address{};
    size_t piece = 0;
    std::optional<size_t> compress;
    size_t p = 0;
    auto at = [&](size_t i) { return i < input.size() ? input[i] : kEof; };
    const Error fail{url_error::invalid_ipv6};

    // A leading colon is only allowed as "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return fail;
        if (at(p) == ':') {
            // A second "::" fails.
            if (compress) return fail;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // At most four hex digits make a piece; a fifth is neither '.', ':' nor the end and fails
        // below, e.g. "12345::".
        while (length < 4 && is_hex(at(p))) {
            value = value * 0x10 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail;
            // A '.' means the digits just read start an embedded IPv4 address, so p goes back to
            // reread them as decimal; it must fit in the last two pieces.
            p -= length;
            if (piece > 6) return fail;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return fail;
                    }
                }
                if (!is_digit(at(p))) return fail;
                while (is_digit(at(p))) {
                    unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return fail;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return fail;
                    ++p;
                }
                address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' after the last piece fails, e.g. "1:".
            if (at(p) == kEof) return fail;
        } else if (at(p) != kEof) {
            return fail;
        }
        address[piece] = static_cast<uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // E.g. "1::2" reads [1,2,0,...] with piece 2 and compress 1; one swap moves the 2 into
        // slot 7, giving 1:0:0:0:0:0:0:2.
        size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail;
    }

    // Serialise: the first longest run of two or more zero pieces becomes "::".
    size_t best_start = 8, best_len = 1;
    for (size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "[";
    bool ignore0 = false;
    for (size_t i = 0; i < 8; ++i) {
        // Skips the rest of the compressed run; a zero piece after a non-zero one is written
        // again.
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            // At the start the run needs both colons; elsewhere the previous piece already wrote
            // one.
            text += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece_text;
        unsigned v = address[i];
        // Lowercase hex without leading zeros, e.g. 0x0DB8 gives "db8".
        do {
            piece_text.insert(piece_text.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        text += piece_text;
        if (i != 7) text += ':';
    }
    text += ']';
    return Host{HostKind::ipv6, std::move(text)};
}

Result<Host> parse_opaque_host(const Text& input) {
    for (char32_t c : input) {
        // Bytes outside printable ASCII are still percent-encoded; '%' is not forbidden, so
        // existing escapes stay.
        if (is_forbidden_host_code_point(c)) return Error{url_error::invalid_host_character};
    }
    return Host{HostKind::opaque, percent_encode(input, EncodeSet::c0_control)};
}

Result<Host> parse_host(const Text& input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        // E.g. "[::1]" passes "::1" on, and the result keeps the brackets.
        if (input.back() != ']' || input.size() < 2) return Error{url_error::invalid_ipv6};
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Non-special schemes keep opaque hosts, taken mostly as written.
    if (is_opaque) return parse_opaque_host(input);
    // Malformed UTF-8 after percent-decoding would decode to U+FFFD, which
    // domain to ASCII refuses; domain_to_ascii refuses such bytes itself.
    Result<std::string> ascii = domain_to_ascii(percent_decode(input), false);
    if (!ascii) return ascii.error();
    if (ends_in_a_number(ascii.value())) return parse_ipv4(ascii.value());
    return Host{HostKind::domain, std::move(ascii.value())};
}

// ---- Paths ------------------------------------------------------------------

bool is_windows_drive_letter(const Text& s) {
    // Both "C:" and "C|" count; only the normalized form uses ':'.
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool starts_with_windows_drive_letter(const Text& input, size_t from) {
    // The two characters must stand alone or be followed by a delimiter, so "C:/x" matches and
    // "C:x" does not.
    if (input.size() < from + 2) return false;
    if (!is_alpha(input[from]) || (input[from + 1] != ':' && input[from + 1] != '|')) return false;
    if (input.size() == from + 2) return true;
    char32_t c = input[from + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(const Text& s, std::u32string_view lower) {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (to_lower(s[i]) != lower[i]) return false;
    }
    return true;
}

// The percent forms are matched in any case, e.g. "%2E" counts as ".".
bool is_single_dot(const Text& s) { return s == U"." || equals_ignoring_case(s, U"%2e"); }

bool is_double_dot(const Text& s) {
    return s == U".." || equals_ignoring_case(s, U".%2e") || equals_ignoring_case(s, U"%2e.") ||
           equals_ignoring_case(s, U"%2e%2e");
}

void shorten_path(UrlRecord& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty()) url.path.pop_back();
}

// ---- The basic URL parser ---------------------------------------------------

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// Any code point up to U+0020, i.e. C0 controls and space.
bool is_c0_or_space(char32_t c) { return c <= 0x20; }

Text preprocess(std::string_view input) {
    Text text;
    text.reserve(input.size());
    for (size_t pos = 0; pos < input.size();) {
        char32_t c = next_code_point(input, pos);
        // Tabs, line feeds and carriage returns are removed anywhere in the input, not just at the
        // ends.
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    }
    // Tabs and newlines are gone already, and they count as C0 controls here too.
    size_t begin = 0, end = text.size();
    while (begin < end && is_c0_or_space(text[begin])) ++begin;
    while (end > begin && is_c0_or_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// p indexes input and is incremented after each step; a state that does --p hands the same code
// point to the next state, and p == n stands for the end, seen as kEof.
Result<UrlRecord> basic_parse(std::string_view raw, const UrlRecord* base) {
    const Text input = preprocess(raw);
    const auto n = static_cast<std::ptrdiff_t>(input.size());
    UrlRecord url;
    State state = State::scheme_start;
    Text buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    std::ptrdiff_t p = 0;

    // Out-of-range indexes, including -1 after a scheme restart, read as kEof.
    auto at = [&](std::ptrdiff_t i) {
        return i >= 0 && i < n ? input[static_cast<size_t>(i)] : kEof;
    };
    auto special = [&] { return is_special_scheme(url.scheme); };
    auto remaining_starts_with = [&](char32_t c) { return at(p + 1) == c; };
    auto copy_authority = [&](const UrlRecord& from) {
        url.username = from.username;
        url.password = from.password;
        url.host_kind = from.host_kind;
        url.host = from.host;
        url.port = from.port;
    };
    auto set_host = [&](Host host) {
        url.host_kind = host.kind;
        url.host = std::move(host.text);
    };

    for (;; ++p) {
        const char32_t c = at(p);
        switch (state) {
            case State::scheme_start:
                // Input not starting with a letter has no scheme and is reread as relative.
                if (is_alpha(c)) {
                    buffer += to_lower(c);
                    state = State::scheme;
                } else {
                    state = State::no_scheme;
                    --p;
                }
                break;

            case State::scheme:
                if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
                    buffer += to_lower(c);
                } else if (c == ':') {
                    url.scheme = to_utf8(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (special() && base && base->scheme == url.scheme) {
                        state = State::special_relative_or_authority;
                    } else if (special()) {
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        state = State::path_or_authority;
                        ++p;
                    } else {
                        // Anything else, e.g. "mailto:x", gets an opaque path.
                        url.opaque_path = std::string();
                        state = State::opaque_path;
                    }
                } else {
                    buffer.clear();
                    state = State::no_scheme;
                    // Not a scheme after all, e.g. "a b:": -1 makes the loop's ++p restart at the
                    // first code point.
                    p = -1;
                }
                break;

            case State::no_scheme:
                if (!base) return Error{url_error::relative_without_base};
                // An opaque base only takes a fragment, e.g. "#x".
                if (base->opaque_path && c != '#')
                    return Error{url_error::relative_with_opaque_base};
                if (base->opaque_path) {
                    url.scheme = base->scheme;
                    url.opaque_path = base->opaque_path;
                    url.query = base->query;
                    url.fragment = std::string();
                    state = State::fragment;
                } else {
                    // A file base sends the input to the file state so drive letters and hosts
                    // follow file rules.
                    state = base->scheme != "file" ? State::relative : State::file;
                    --p;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && remaining_starts_with('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++p;
                } else {
                    state = State::relative;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            // Reached only with a base; the scheme comes from it.
            case State::relative:
                url.scheme = base->scheme;
                if (c == '/' || (special() && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    // Any other input starts from the base's authority, path and query; at the end
                    // of input, e.g. an empty input, the result is the base without its fragment.
                    copy_authority(*base);
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // A relative segment replaces the base's last one, e.g. "c" against path
                        // /a/b gives /a/c.
                        shorten_path(url);
                        state = State::path;
                        --p;
                    }
                }
                break;

            case State::relative_slash:
                if (special() && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    // A non-special "/x" keeps the base's authority and replaces its path.
                    copy_authority(*base);
                    state = State::path;
                    --p;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                // Both slashes are skipped when present, otherwise c is reread; either way any
                // further slashes are dropped next.
                if (c == '/' && remaining_starts_with('/')) {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::special_authority_ignore_slashes:
                // Any run of '/' and '\' is skipped, so any mix of slashes and backslashes before
                // the host is accepted.
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // A later '@' means the earlier one belonged to the userinfo, so it is put
                    // back as "%40" ahead of the text read since.
                    if (at_sign_seen) buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (char32_t cp : buffer) {
                        // Only the first ':' of the whole userinfo splits user from password;
                        // later ones are percent-encoded into the password.
                        if (cp == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url.password : url.username, cp,
                                       EncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return Error{url_error::empty_host};
                    // Rewinds to the first code point after the last '@' (or after the slashes):
                    // for "u@host/" the buffer holds "host", p moves back 5 and the loop's ++p
                    // lands on 'h'.
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer += c;
                }
                break;

            case State::host:
                // Inside brackets ':' belongs to an IPv6 address.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return Error{url_error::empty_host};
                    Result<Host> host = parse_host(buffer, !special());
                    if (!host) return host.error();
                    set_host(std::move(host.value()));
                    buffer.clear();
                    state = State::port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special() && c == '\\')) {
                    --p;
                    if (special() && buffer.empty()) return Error{url_error::empty_host};
                    if (buffer.empty()) {
                        set_host(Host{HostKind::empty, ""});
                    } else {
                        Result<Host> host = parse_host(buffer, !special());
                        if (!host) return host.error();
                        set_host(std::move(host.value()));
                    }
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += c;
                }
                break;

            case State::port:
                if (is_digit(c)) {
                    buffer += c;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                           (special() && c == '\\')) {
                    if (!buffer.empty()) {
                        uint32_t port = 0;
                        for (char32_t d : buffer) {
                            port = port * 10 + static_cast<uint32_t>(d - '0');
                            if (port > 65535) return Error{url_error::invalid_port};
                        }
                        if (default_port(url.scheme) == port) {
                            url.port.reset();
                        } else {
                            url.port = static_cast<uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p;
                } else {
                    // Any other code point, e.g. a letter, fails.
                    return Error{url_error::invalid_port};
                }
                break;

            case State::file:
                url.scheme = "file";
                // Starts with an empty host, which later states may replace.
                url.host_kind = HostKind::empty;
                url.host.clear();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base && base->scheme == "file") {
                    url.host_kind = base->host_kind;
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        // Input that begins with its own drive letter, e.g. "C:/x", drops the base
                        // path instead of resolving against it.
                        if (!starts_with_windows_drive_letter(input, static_cast<size_t>(p))) {
                            shorten_path(url);
                        } else {
                            url.path.clear();
                        }
                        state = State::path;
                        --p;
                    }
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base && base->scheme == "file") {
                        url.host_kind = base->host_kind;
                        url.host = base->host;
                        // A single-slash path keeps the base's drive letter unless the input
                        // brings its own.
                        if (!starts_with_windows_drive_letter(input, static_cast<size_t>(p)) &&
                            !base->path.empty() &&
                            is_normalized_windows_drive_letter(base->path[0])) {
                            url.path.push_back(base->path[0]);
                        }
                    }
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                // Unlike the host state, '\' ends a file host here whatever the scheme, and a ':'
                // does not start a port.
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // "file://C:/": the drive letter starts the path; the buffer carries it
                        // there.
                        state = State::path;
                    } else if (buffer.empty()) {
                        url.host_kind = HostKind::empty;
                        url.host.clear();
                        state = State::path_start;
                    } else {
                        Result<Host> host = parse_host(buffer, false);
                        if (!host) return host.error();
                        // "localhost" is stored as the empty host.
                        if (host->text == "localhost") host = Host{HostKind::empty, ""};
                        set_host(std::move(host.value()));
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer += c;
                }
                break;

            case State::path_start:
                // Special schemes consume one leading '/' or '\' here; non-special ones handle '?'
                // and '#' before any path.
                if (special()) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/') --p;
                }
                break;

            case State::path: {
                const bool slash = c == '/' || (special() && c == '\\');
                if (c == kEof || slash || c == '?' || c == '#') {
                    // Segments end at a slash, '?', '#' or the end; ".." drops the last segment
                    // and "." adds nothing, but either one at the very end leaves an empty
                    // segment, so /a/b/. gives /a/b/ and /a/.. gives /.
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(buffer) && !slash) {
                        url.path.emplace_back();
                    } else if (!is_single_dot(buffer)) {
                        if (url.scheme == "file" && url.path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            // A leading "C|" in a file path is normalized to "C:".
                            buffer[1] = ':';
                        }
                        url.path.push_back(to_utf8(buffer));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::fragment;
                    }
                } else {
                    std::string encoded;
                    // Code points are encoded as they arrive, so buffer holds only ASCII and the
                    // dot checks above compare encoded text.
                    percent_encode(encoded, c, EncodeSet::path);
                    buffer.append(encoded.begin(), encoded.end());
                }
                break;
            }

            case State::opaque_path:
                if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c == ' ') {
                    // A space just before the query or fragment is encoded, so
                    // that the serialisation keeps it.
                    char32_t next = at(p + 1);
                    *url.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
                } else if (c != kEof) {
                    // Only C0 controls and bytes outside printable ASCII are encoded in an opaque
                    // path.
                    percent_encode(*url.opaque_path, c, EncodeSet::c0_control);
                }
                break;

            case State::query:
                if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c != kEof) {
                    // Special schemes additionally encode the apostrophe.
                    percent_encode(*url.query, c,
                                   special() ? EncodeSet::special_query : EncodeSet::query);
                }
                break;

            case State::fragment:
                if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::fragment);
                break;
        }
        // Stops after the state at p == n has handled kEof; a --p there leads to one more pass
        // over the end.
        if (p >= n) break;
    }
    return url;
}

std::string serialize_path(const UrlRecord& url) {
    // An opaque path is written as stored; a list path gets '/' before each segment, and an empty
    // list writes nothing.
    if (url.opaque_path) return *url.opaque_path;
    std::string out;
    for (const std::string& segment : url.path) {
        out += '/';
        out += segment;
    }
    return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    for (const SpecialScheme& s : kSpecialSchemes) {
        if (s.name == scheme) return true;
    }
    return false;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    for (const SpecialScheme& s : kSpecialSchemes) {
        if (s.name == scheme) return s.port;
    }
    return std::nullopt;
}

// Assembles scheme, authority, path, query and fragment from the record; an empty query or
// fragment still writes its '?' or '#'.
std::string Url::href() const {
    const UrlRecord& u = record;
    std::string out = u.scheme + ":";
    if (u.host_kind != HostKind::none) {
        out += "//";
        // Userinfo appears only when username or password is non-empty; ':' only with a password.
        if (!u.username.empty() || !u.password.empty()) {
            out += u.username;
            if (!u.password.empty()) out += ":" + u.password;
            out += '@';
        }
        out += u.host;
        if (u.port) out += ":" + std::to_string(*u.port);
    }
    // "web+demo:/.//not-a-host/": keeps a path that starts with an empty
    // segment from reading as an authority.
    if (u.host_kind == HostKind::none && !u.opaque_path && u.path.size() > 1 && u.path[0].empty())
        out += "/.";
    out += serialize_path(u);
    if (u.query) out += "?" + *u.query;
    if (u.fragment) out += "#" + *u.fragment;
    return out;
}

std::string Url::protocol() const { return record.scheme + ":"; }
std::string Url::scheme() const { return record.scheme; }
std::string Url::username() const { return record.username; }
std::string Url::password() const { return record.password; }

std::string Url::host() const {
    // The port appears only when one is stored, and the parser stores a default port as absent.
    if (record.host_kind == HostKind::none) return "";
    if (!record.port) return record.host;
    return record.host + ":" + std::to_string(*record.port);
}

// hostname is the serialized host alone, brackets included for IPv6.
std::string Url::hostname() const { return record.host; }
std::string Url::port() const { return record.port ? std::to_string(*record.port) : ""; }
std::optional<uint16_t> Url::port_number() const { return record.port; }

std::optional<uint16_t> Url::port_or_default() const {
    return record.port ? record.port : default_port(record.scheme);
}

std::string Url::pathname() const { return serialize_path(record); }

std::string Url::search() const {
    return record.query && !record.query->empty() ? "?" + *record.query : "";
}

std::string Url::hash() const {
    return record.fragment && !record.fragment->empty() ? "#" + *record.fragment : "";
}

std::string Url::origin() const {
    const std::string& s = record.scheme;
    if (s == "blob") {
        // The origin of the URL the blob URL wraps, for web schemes only.
        Result<Url> inner = parse_url(pathname());
        if (inner && (inner->record.scheme == "http" || inner->record.scheme == "https"))
            return inner->origin();
        return "null";
    }
    // Special schemes other than file give scheme, "://" and host with any non-default port; file
    // and the rest give "null".
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        return s + "://" + host();
    }
    return "null";
}

bool Url::has_opaque_path() const { return record.opaque_path.has_value(); }
bool Url::has_host() const { return record.host_kind != HostKind::none; }
bool Url::is_special() const { return is_special_scheme(record.scheme); }

Result<Url> parse_url(std::string_view input, const Url* base) {
    // A null base makes input that reaches the no-scheme state fail.
    Result<UrlRecord> record = basic_parse(input, base ? &base->record : nullptr);
    if (!record) return record.error();
    return Url{std::move(record.value())};
}

}  // namespace platform
