/*
 * Tests the platform URL parser in two ways. Conformance data files, urltestdata.json and
 * toascii.json, are run through parse_url and tallied in one Report per file. Direct cases then
 * pin what the program relies on: lower-cased hosts, dropped default ports, opaque paths, relative
 * resolution, exact failure texts, host kinds and domain_to_ascii. load_wpt rewrites lone
 * surrogate escapes before parsing the data. finish fails a data test on any mismatch that is not
 * listed, and also on any listed deviation that no longer occurs, so the lists must match the
 * failures exactly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/url.h"

using platform::HostKind;
using platform::parse_url;
using platform::Url;

namespace {

// Built from the source-directory macro, so the data is read in place whatever the working
// directory is.
const std::string kWptDir = NORVEL_SOURCE_DIR "/tests/data/wpt";

// The data holds lone UTF-16 surrogates ("\uD800"), which JavaScript turns
// into U+FFFD before a URL is parsed; the JSON parser refuses them.
std::string replace_lone_surrogates(const std::string& text) {
    // Reads the four hex digits at the given offset, giving -1 when fewer than four characters
    // remain or stol fails or stops before the fourth.
    auto hex4 = [&](size_t at) -> long {
        if (at + 4 > text.size()) return -1;
        try {
            size_t used = 0;
            long v = std::stol(text.substr(at, 4), &used, 16);
            return used == 4 ? v : -1;
        } catch (...) {
            return -1;
        }
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Ordinary characters, and a backslash that is the last character, are copied as they are.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] != 'u') {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        // A non-hex escape gives -1, which is neither high nor low, so it is copied unchanged
        // further on.
        long v = hex4(i + 2);
        bool high = v >= 0xD800 && v <= 0xDBFF, low = v >= 0xDC00 && v <= 0xDFFF;
        if (high && text.compare(i + 6, 2, "\\u") == 0) {
            long next = hex4(i + 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out += text.substr(i, 12);
                i += 11;
                continue;
            }
        }
        out += (high || low) ? std::string("\\uFFFD") : text.substr(i, 6);
        i += 5;
    }
    return out;
}

nlohmann::json load_wpt(const std::string& name) {
    // Binary mode keeps the file's bytes, UTF-8 included, exactly as stored.
    std::ifstream in(kWptDir + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A missing file is reported here; parsing the empty text then throws.
    EXPECT_TRUE(in.good() || in.eof()) << "cannot read " << kWptDir << "/" << name;
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// JSON-escapes a string so control characters and quotes in inputs stay on one readable line of
// output.
std::string escaped(const std::string& s) { return nlohmann::json(s).dump(); }

// Cases that fail only because libidn2 2.3's mapping table predates Unicode
// 15.1, by input.
const std::map<std::string, std::string> kToAsciiDeviations = {
    {"\xe1\xba\x9e.com", "libidn2 maps U+1E9E to \"ss\"; Unicode 15.1 maps it to U+00DF"},
    {"\xe1\xba\x9e.foo.com", "libidn2 maps U+1E9E to \"ss\"; Unicode 15.1 maps it to U+00DF"},
    {"\xd3\x80.com", "libidn2 disallows U+04C0; Unicode 15.1 maps it to U+04CF"},
    {"\xf0\xaf\xa1\xa8.com", "libidn2 disallows U+2F868; Unicode 15.1 maps it to U+36FC"},
    {"\xe2\x86\x83.com", "libidn2 disallows U+2183; Unicode 15.1 maps it to U+2184"},
    {"look\xe1\xa0\x8eout.net", "libidn2 disallows U+180E; Unicode 15.1 ignores it"},
    {"look\xe2\x81\xabout.net", "libidn2 disallows U+206B; Unicode 15.1 ignores it"},
};

// Empty: every urltestdata case must pass; entries would be keyed by input, as in the list above.
const std::map<std::string, std::string> kUrlTestDeviations = {};

// total counts only object entries and passed those with no problem; mismatches holds one line per
// unlisted failure, deviations_seen the listed inputs that did fail.
struct Report {
    int total = 0;
    int passed = 0;
    std::vector<std::string> mismatches;
    std::set<std::string> deviations_seen;
};

void finish(const Report& report, const std::string& file,
            const std::map<std::string, std::string>& deviations) {
    // Prints the tally even when everything passes.
    std::cout << file << ": " << report.passed << " / " << report.total << " passed, "
              << report.deviations_seen.size() << " listed deviations\n";
    std::string all;
    for (const std::string& m : report.mismatches) all += m + "\n";
    EXPECT_TRUE(report.mismatches.empty())
        << report.mismatches.size() << " mismatches in " << file << ":\n"
        << all;
    // A listed input that passed is reported too, so the list keeps only failures that still
    // happen.
    for (const auto& [input, reason] : deviations) {
        EXPECT_TRUE(report.deviations_seen.count(input))
            << "listed deviation now passes, drop it from the list: " << escaped(input) << " ("
            << reason << ")";
    }
}

TEST(UrlWpt, UrlTestData) {
    nlohmann::json cases = load_wpt("urltestdata.json");
    ASSERT_TRUE(cases.is_array());
    Report report;
    for (const nlohmann::json& c : cases) {
        // Entries that are not objects are skipped and not counted in the total.
        if (!c.is_object()) continue;
        ++report.total;
        const std::string input = c.at("input");
        // A null base is treated the same as no base at all.
        const bool has_base = c.contains("base") && !c.at("base").is_null();
        const std::string label =
            "input " + escaped(input) + (has_base ? " base " + c.at("base").dump() : "");
        std::vector<std::string> problems;

        std::optional<platform::Result<Url>> base;
        if (has_base) base.emplace(parse_url(c.at("base").get<std::string>()));
        // With no base this is true; a base that fails to parse passes the case only when the case
        // expects failure.
        const bool base_ok = !base || base->ok();
        const bool expect_failure = c.value("failure", false);
        if (!base_ok) {
            if (!expect_failure) problems.push_back("base fails: " + base->error().message);
        } else {
            platform::Result<Url> url = parse_url(input, base ? &base->value() : nullptr);
            if (expect_failure) {
                if (url) problems.push_back("parses, expected failure: " + url->href());
            } else if (!url) {
                problems.push_back("fails: " + url.error().message);
            } else {
                const std::pair<const char*, std::string> fields[] = {
                    {"href", url->href()},         {"protocol", url->protocol()},
                    {"username", url->username()}, {"password", url->password()},
                    {"host", url->host()},         {"hostname", url->hostname()},
                    {"port", url->port()},         {"pathname", url->pathname()},
                    {"search", url->search()},     {"hash", url->hash()},
                    {"origin", url->origin()},
                };
                for (const auto& [name, got] : fields) {
                    // Only fields the case names are compared, so a case that gives only href
                    // checks only href.
                    if (!c.contains(name)) continue;
                    const std::string want = c.at(name);
                    if (got != want)
                        problems.push_back(std::string(name) + " " + escaped(got) +
                                           " != " + escaped(want));
                }
            }
        }
        if (problems.empty()) {
            ++report.passed;
        } else if (kUrlTestDeviations.count(input)) {
            report.deviations_seen.insert(input);
        } else {
            std::string line = label + ":";
            for (const std::string& p : problems) line += " " + p + ";";
            report.mismatches.push_back(line);
        }
    }
    EXPECT_GT(report.total, 0);
    finish(report, "urltestdata.json", kUrlTestDeviations);
}

TEST(UrlWpt, ToAscii) {
    nlohmann::json cases = load_wpt("toascii.json");
    ASSERT_TRUE(cases.is_array());
    Report report;
    for (const nlohmann::json& c : cases) {
        if (!c.is_object()) continue;
        ++report.total;
        const std::string input = c.at("input");
        // Each domain goes into an https URL so it passes through parse_url's host parser; a null
        // output means the whole URL must fail.
        platform::Result<Url> url = parse_url("https://" + input + "/x");
        std::string problem;
        if (c.at("output").is_null()) {
            if (url) problem = "parses, expected failure: " + url->href();
        } else {
            const std::string want = c.at("output");
            if (!url) {
                problem = "fails: " + url.error().message;
            } else if (url->hostname() != want || url->host() != want || url->pathname() != "/x" ||
                       url->href() != "https://" + want + "/x") {
                problem = "href " + escaped(url->href()) + ", expected host " + escaped(want);
            }
        }
        if (problem.empty()) {
            ++report.passed;
        } else if (kToAsciiDeviations.count(input)) {
            report.deviations_seen.insert(input);
        } else {
            report.mismatches.push_back("input " + escaped(input) + ": " + problem);
        }
    }
    EXPECT_GT(report.total, 0);
    finish(report, "toascii.json", kToAsciiDeviations);
}

// ---- What the program relies on ----------------------------------------------

TEST(Url, WebAppUrlLowerCasesHostAndDropsDefaultPort) {
    auto url = parse_url("https://Panel.Example.com:443/a?b#c");
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->protocol(), "https:");
    EXPECT_EQ(url->hostname(), "panel.example.com");
    EXPECT_EQ(url->host(), "panel.example.com");
    EXPECT_EQ(url->record.host_kind, HostKind::domain);
    // 443 is the default for https, so it is dropped from port() and port_number() while
    // port_or_default still gives 443.
    EXPECT_EQ(url->port(), "");
    EXPECT_EQ(url->port_number(), std::nullopt);
    EXPECT_EQ(url->port_or_default(), 443);
    EXPECT_EQ(url->pathname(), "/a");
    EXPECT_EQ(url->search(), "?b");
    EXPECT_EQ(url->hash(), "#c");
    EXPECT_EQ(url->href(), "https://panel.example.com/a?b#c");
    EXPECT_EQ(url->origin(), "https://panel.example.com");
    EXPECT_FALSE(url->has_opaque_path());
}

TEST(Url, OtherPortStays) {
    auto url = parse_url("https://panel.example.com:8443/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->hostname(), "panel.example.com");
    // A non-default port stays in host and origin but not in hostname.
    EXPECT_EQ(url->host(), "panel.example.com:8443");
    EXPECT_EQ(url->port(), "8443");
    EXPECT_EQ(url->port_number(), 8443);
    EXPECT_EQ(url->origin(), "https://panel.example.com:8443");
}

TEST(Url, ExternalSchemesHaveOpaquePathsAndNoHost) {
    struct Case {
        const char* input;
        const char* scheme;
        const char* pathname;
        const char* href;
    } cases[] = {
        {"mailto:x@y", "mailto", "x@y", "mailto:x@y"},
        {"tel:+90 555", "tel", "+90 555", "tel:+90 555"},
        {"TEL:+90 555 ", "tel", "+90 555", "tel:+90 555"},
        {"about:blank", "about", "blank", "about:blank"},
        {"mailto:a@b.c?subject=Hi there", "mailto", "a@b.c", "mailto:a@b.c?subject=Hi%20there"},
    };
    // Non-special schemes keep an opaque path, no host and the origin "null"; the "TEL:" case
    // shows the scheme lower-cased and trailing spaces trimmed, and the last case shows a space
    // encoded in the query but kept in the path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_TRUE(url->has_opaque_path());
        EXPECT_FALSE(url->has_host());
        EXPECT_EQ(url->hostname(), "");
        EXPECT_EQ(url->pathname(), c.pathname);
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->origin(), "null");
    }
}

TEST(Url, BlobTakesTheOriginOfItsInnerUrl) {
    auto url = parse_url("blob:https://a/b");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "blob");
    EXPECT_FALSE(url->has_host());
    // The whole inner URL is the blob's path, and its origin comes from parsing that inner URL.
    EXPECT_EQ(url->pathname(), "https://a/b");
    EXPECT_EQ(url->origin(), "https://a");
    EXPECT_EQ(url->href(), "blob:https://a/b");
}

TEST(Url, RelativeUrls) {
    auto fail = parse_url("/app");
    ASSERT_FALSE(fail);
    // Without a base a relative input fails with this exact text.
    EXPECT_EQ(fail.error().message, "relative URL without a base");

    auto mail = parse_url("mailto:x@y");
    ASSERT_TRUE(mail);
    auto against_opaque = parse_url("a/b", &mail.value());
    // Against a base with an opaque path a relative path is refused, but a fragment alone
    // resolves.
    ASSERT_FALSE(against_opaque);
    EXPECT_EQ(against_opaque.error().message, "relative URL with a cannot-be-a-base base");
    auto fragment_only = parse_url("#top", &mail.value());
    ASSERT_TRUE(fragment_only);
    // The fragment is appended to the whole base.
    EXPECT_EQ(fragment_only->href(), "mailto:x@y#top");

    auto base = parse_url("https://panel.example.com/app/list?x=1");
    ASSERT_TRUE(base);
    struct Case {
        const char* input;
        const char* href;
    } cases[] = {
        {"detail", "https://panel.example.com/app/detail"},
        {"../favicon.ico", "https://panel.example.com/favicon.ico"},
        {"/indir/latest.json", "https://panel.example.com/indir/latest.json"},
        {"?y=2", "https://panel.example.com/app/list?y=2"},
        {"//other.example/", "https://other.example/"},
        {"", "https://panel.example.com/app/list?x=1"},
    };
    // A plain segment replaces the last one, ".." climbs from /app/ to the root, a query replaces
    // the base's query, "//" takes a new host, and an empty input gives back the base with its
    // query.
    for (const Case& c : cases) {
        auto url = parse_url(c.input, &base.value());
        ASSERT_TRUE(url) << c.input << ": " << url.error().message;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
}

TEST(Url, FailureTexts) {
    struct Case {
        const char* input;
        const char* message;
    } cases[] = {
        {"https://", "empty host"},
        {"https://user@/", "empty host"},
        {"sc://:1/", "empty host"},
        {"https://a:99999/", "invalid port number"},
        {"https://a:8o/", "invalid port number"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://0x100000000/", "invalid IPv4 address"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://[1::2::3]/", "invalid IPv6 address"},
        {"https://a b/", "invalid domain character"},
        {"https://a%25b/", "invalid domain character"},
        {"sc://a b/", "invalid host character"},
        {"https://xn--a.\xc3\x9f/", "invalid international domain name"},
        {"https://\xef\xbf\xbd/", "invalid international domain name"},
        {"https://%C2%AD/", "invalid international domain name"},
    };
    for (const Case& c : cases) {
        auto url = parse_url(c.input);
        // The streamed href is evaluated only when the assertion fails, that is, when url does
        // hold a value.
        ASSERT_FALSE(url) << c.input << " parses as " << url->href();
        EXPECT_EQ(url.error().message, c.message) << c.input;
    }
}

TEST(Url, HostKindsAndTheirSerialisation) {
    struct Case {
        const char* input;
        HostKind kind;
        const char* hostname;
    } cases[] = {
        {"https://Example.COM/", HostKind::domain, "example.com"},
        {"https://b\xc3\xbc"
         "cher.de/",
         HostKind::domain, "xn--bcher-kva.de"},
        {"https://0x7f.1/", HostKind::ipv4, "127.0.0.1"},
        {"https://2130706433/", HostKind::ipv4, "127.0.0.1"},
        {"https://[0:0:0:0:0:ffff:7f00:1]/", HostKind::ipv6, "[::ffff:7f00:1]"},
        {"https://[::ffff:127.0.0.1]/", HostKind::ipv6, "[::ffff:7f00:1]"},
        {"sc://H%4Fst/", HostKind::opaque, "H%4Fst"},
        {"sc:///p", HostKind::empty, ""},
        {"file:///C:/x", HostKind::empty, ""},
        {"file://localhost/x", HostKind::empty, ""},
        {"sc:/p", HostKind::none, ""},
    };
    for (const Case& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url) << c.input << ": " << url.error().message;
        EXPECT_EQ(url->record.host_kind, c.kind) << c.input;
        EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    }
}

TEST(Url, MalformedUtf8CountsAsReplacementCharacter) {
    // Invalid bytes in path and query are each read as U+FFFD and percent-encoded as EF BF BD, but
    // an invalid byte in the host makes the whole URL fail.
    auto url = parse_url("https://a/\xff?\xc3");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://a/%EF%BF%BD?%EF%BF%BD");
    EXPECT_FALSE(parse_url("https://a\xff/"));
}

TEST(Url, DomainToAsciiStrictness) {
    struct Case {
        const char* domain;
        const char* lenient;  // nullptr: failure
        const char* strict;
    } cases[] = {
        {"Example.com", "example.com", "example.com"},
        {"B\xc3\xbc"
         "cher.de",
         "xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"a_b.com", "a_b.com", nullptr},  // UseSTD3ASCIIRules
        {"\xef\xbc\xbf"
         "b.com",
         "_b.com", nullptr},                               // U+FF3F maps to '_'
        {"a..b", "a..b", nullptr},                         // VerifyDnsLength: empty label
        {"example.com.", "example.com.", "example.com."},  // the root label may be empty
        {"xn--a", "xn--a", nullptr},  // only the lenient ASCII path skips validation
        {"xn--zca", "xn--zca", "xn--zca"},
        {"-x.\xc3\x9f", "-x.xn--zca", "-x.xn--zca"},  // CheckHyphens stays off
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        auto lenient = platform::domain_to_ascii(c.domain);
        // The second argument turns on the strict checks; a null expectation in a case means that
        // mode must fail.
        auto strict = platform::domain_to_ascii(c.domain, true);
        if (c.lenient) {
            ASSERT_TRUE(lenient) << lenient.error().message;
            EXPECT_EQ(lenient.value(), c.lenient);
        } else {
            EXPECT_FALSE(lenient);
        }
        if (c.strict) {
            ASSERT_TRUE(strict) << strict.error().message;
            EXPECT_EQ(strict.value(), c.strict);
        } else {
            EXPECT_FALSE(strict);
        }
    }
    // A 64-character label passes leniently but fails strictly, while 63 characters pass strictly,
    // so strict mode limits a label to 63 characters.
    std::string long_label(64, 'a');
    EXPECT_TRUE(platform::domain_to_ascii(long_label));
    EXPECT_FALSE(platform::domain_to_ascii(long_label, true));
    EXPECT_TRUE(platform::domain_to_ascii(std::string(63, 'a'), true));
}

// The bidi and joiner rules rest on what libidn2 is asked about each code
// point; these pin the rules the conformance data touches only once or twice.
TEST(Url, IdnaBidiAndJoinerRules) {
    struct Case {
        const char* domain;
        const char* ascii;  // nullptr: failure
    } cases[] = {
        {"\xd7\x90.com", "xn--4db.com"},  // R label beside L labels
        {"www.\xd7\x90\xd7\x91.com", "www.xn--4dbc.com"},
        {"\xd7\x90"
         "1",
         "xn--1-zhc"},                       // R label may end in EN
        {"\xd7\x90\xd9\xa1", "xn--4db40a"},  // ... or in AN
        {"\xd8\xa7\xd9\x8b", "xn--mgb6e"},   // ... or in NSM after AL
        {"\xd7\x90"
         "1\xd9\xa1",
         nullptr},               // EN and AN together
        {"\xd7\x90-", nullptr},  // ends in a neutral
        {"\xd7\x90"
         "a",
         nullptr},                // L in an R label
        {"1.\xd7\x90", nullptr},  // in a bidi name, "1" may not start a label
        {"a1.\xd7\x90", "a1.xn--4db"},
        {"\xd8\xa8\xe2\x80\x8c\xd8\xa7", "xn--mgbb899q"},  // ZWNJ between D and R joiners
        {"\xd8\xa7\xe2\x80\x8c\xd8\xa8", nullptr},         // ... not between R and D
        {"a\xe2\x80\x8c"
         "b",
         nullptr},  // ... nor between non-joining letters
        {"\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8c", "xn--11b6iv14e"},  // ZWNJ after a virama
        {"\xcc\x81"
         "a",
         nullptr},                         // leading mark
        {"-\xcc\x81", "xn----xbb"},        // a mark after a hyphen leads nothing
        {"e\xcc\x81.com", "xn--9ca.com"},  // NFC composes across the ASCII base
    };
    for (const Case& c : cases) {
        auto result = platform::domain_to_ascii(c.domain);
        if (c.ascii) {
            ASSERT_TRUE(result) << escaped(c.domain) << ": " << result.error().message;
            EXPECT_EQ(result.value(), c.ascii) << escaped(c.domain);
        } else {
            // result.value() is streamed only when the assertion fails, that is, when result does
            // hold a value.
            EXPECT_FALSE(result) << escaped(c.domain) << " gives " << result.value();
        }
    }
}

TEST(Url, OverlongUnicodeHostsFailFast) {
    std::string label;
    // 4096 copies of a two-byte code point, 8192 bytes in all.
    for (int i = 0; i < 4096; ++i) label += "\xc3\xbc";  // U+00FC
    EXPECT_TRUE(platform::domain_to_ascii(label));
    // One more character makes both the bare conversion and parse_url fail instead of converting.
    EXPECT_FALSE(platform::domain_to_ascii(label + "a"));
    EXPECT_FALSE(parse_url("https://" + label + "a/"));
    // The ASCII path has no such bound.
    EXPECT_TRUE(parse_url("https://" + std::string(100000, 'a') + "/"));
}

}  // namespace
