// Domain to ASCII: UTS #46 ToASCII as the URL Standard's host parser runs it.
//
// libidn2 supplies the Unicode data: the IDNA mapping table, NFC and the
// character properties behind its IDNA2008 checks. Its own entry points do
// not match UTS #46 as the URL Standard sets it up: nontransitional lookup adds
// the IDNA2008 rules (it refuses "†", "♥", "≠", double hyphens, leading and
// trailing hyphens, long labels), transitional lookup maps "ß", "ς" and the
// joiners away and skips the bidi and joiner rules. So the steps here are
// UTS #46's own, and libidn2 is asked narrow questions:
//
// - Mapping and NFC: transitional lookup of runs that hold no deviation
//   character, padded with "0000" and "0" so that its hyphen and leading-mark
//   checks cannot fire, and cut in parts when too long for it; the deviation
//   characters are kept as they are, as nontransitional processing keeps them.
// - Properties (general category Mark, bidi class, joiner context): IDNA2008
//   lookup (IDN2_NO_TR46) of probe strings whose error code tells the answer.
//   A probe cannot see past a code point that IDNA2008 disallows (symbols,
//   punctuation); such a code point counts as non-joining, and for bidi as
//   R inside the blocks of the right-to-left scripts and as a neutral
//   elsewhere, which holds for nearly all of them.
//
// Known deviations from UTS #46 15.1, all from libidn2 2.3's data: its mapping
// table predates Unicode 15.1, so U+1E9E maps to "ss" rather than "ß", and
// characters that 15.1 newly maps or ignores (U+04C0, U+2183, U+2F868,
// U+180E, U+206A..U+206F among them) are refused as disallowed.

#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/url.h"
#include "platform/text/utf8.h"

namespace platform {

namespace {

using Text = std::u32string;

constexpr char32_t kZwnj = 0x200C;
constexpr char32_t kZwj = 0x200D;
constexpr char32_t kAlef = 0x05D0;  // HEBREW LETTER ALEF, bidi class R
constexpr size_t kMaxUnicodeDomain = 4096;

bool is_ascii(const Text& text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

bool starts_with_xn(const Text& label) {
    return label.size() >= 4 && label.compare(0, 4, U"xn--") == 0;
}

std::vector<Text> split_labels(const Text& domain) {
    std::vector<Text> labels;
    size_t start = 0;
    while (true) {
        size_t dot = domain.find(U'.', start);
        labels.push_back(domain.substr(start, dot == Text::npos ? Text::npos : dot - start));
        if (dot == Text::npos) return labels;
        start = dot + 1;
    }
}

// ---- Punycode (RFC 3492) ----------------------------------------------------

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                   kInitialN = 128;

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

char encode_digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::string> punycode_encode(const Text& input) {
    std::string out;
    for (char32_t c : input) {
        if (c < 0x80) out += static_cast<char>(c);
    }
    const auto basic = static_cast<uint32_t>(out.size());
    uint32_t handled = basic;
    if (basic > 0) out += '-';
    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < input.size()) {
        char32_t m = 0x10FFFF;
        for (char32_t c : input) {
            if (c >= n && c < m) m = c;
        }
        if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                uint32_t t = threshold(k, bias);
                if (q < t) break;
                out += encode_digit(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            out += encode_digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<Text> punycode_decode(const Text& input) {
    Text out;
    size_t start = 0;
    size_t dash = input.rfind(U'-');
    if (dash != Text::npos) {
        for (size_t i = 0; i < dash; ++i) {
            if (input[i] >= 0x80) return std::nullopt;
            out += input[i];
        }
        start = dash + 1;
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    for (size_t pos = start; pos < input.size();) {
        uint32_t old_i = i, w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (pos >= input.size()) return std::nullopt;
            char32_t c = input[pos++];
            uint32_t digit;
            if (c >= 'a' && c <= 'z') {
                digit = c - 'a';
            } else if (c >= 'A' && c <= 'Z') {
                digit = c - 'A';
            } else if (c >= '0' && c <= '9') {
                digit = c - '0' + 26;
            } else {
                return std::nullopt;
            }
            if (digit > (UINT32_MAX - i) / w) return std::nullopt;
            i += digit * w;
            uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > UINT32_MAX / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto length = static_cast<uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > UINT32_MAX - n) return std::nullopt;
        n += i / length;
        i %= length;
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// ---- Questions to libidn2 ---------------------------------------------------

// The error code of IDNA2008 lookup of one label, which tests, in this order:
// NFC, hyphens in the 3rd and 4th place, a leading mark, IDNA2008-disallowed
// code points, the joiner contexts, unassigned code points, the bidi rule.
int idna2008_probe(const Text& label) {
    std::string utf8 = to_utf8(label);
    return idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), nullptr, IDN2_NO_TR46);
}

bool is_mark(char32_t c) { return c >= 0x80 && idna2008_probe(Text{c}) == IDN2_LEADING_COMBINING; }

bool is_idna2008_disallowed(char32_t c) {
    if (c < 0x80) return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    return idna2008_probe(Text{U'0', c}) == IDN2_DISALLOWED;
}

bool is_length_error(int rc) {
    return rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

bool is_deviation(char32_t c) { return c == 0xDF || c == 0x3C2 || c == kZwnj || c == kZwj; }

// IDEOGRAPHIC, FULLWIDTH and HALFWIDTH IDEOGRAPHIC FULL STOP, which map to '.'.
bool is_other_full_stop(char32_t c) { return c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// Where a run for libidn2 ends: deviation characters are kept as they are,
// and full stops are cut here, so that every label of libidn2's answer that
// starts with "xn--" is one that it encoded.
bool ends_run(char32_t c) { return c < 0x80 || is_deviation(c) || is_other_full_stop(c); }

// UTS #46 mapping and NFC of a run of code points that ends_run() lets through,
// after at most one ASCII code point.
std::optional<Text> map_run(const Text& run) {
    const Text padded = U"0000" + run + U"0";
    std::string utf8 = to_utf8(padded);
    uint8_t* out = nullptr;
    int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(utf8.c_str()), &out,
                            IDN2_TRANSITIONAL | IDN2_NFC_INPUT | IDN2_NO_ALABEL_ROUNDTRIP);
    if (rc == IDN2_OK) {
        Text ascii;
        for (const uint8_t* q = out; *q; ++q) ascii += static_cast<char32_t>(*q);
        idn2_free(out);
        Text mapped;
        bool first = true;
        for (const Text& label : split_labels(ascii)) {
            if (!first) mapped += U'.';
            first = false;
            if (starts_with_xn(label)) {
                std::optional<Text> decoded = punycode_decode(label.substr(4));
                if (!decoded) return std::nullopt;
                mapped += *decoded;
            } else {
                mapped += label;
            }
        }
        if (mapped.size() < 5 || mapped.compare(0, 4, U"0000") != 0 || mapped.back() != U'0')
            return std::nullopt;
        return mapped.substr(4, mapped.size() - 5);
    }
    if (!is_length_error(rc) || run.size() < 2) return std::nullopt;

    // Too long for one lookup: map two halves. Split where mapping the two
    // code points around the cut together gives what mapping them apart
    // gives, so that no composition is lost.
    size_t cut = run.size() / 2;
    for (size_t step = 0; step < run.size(); ++step) {
        size_t k = step % 2 == 0 ? run.size() / 2 + step / 2 : run.size() / 2 - (step + 1) / 2;
        if (k == 0 || k >= run.size()) continue;
        std::optional<Text> a = map_run(Text{run[k - 1]});
        std::optional<Text> b = map_run(Text{run[k]});
        std::optional<Text> both = map_run(Text{run[k - 1], run[k]});
        if (a && b && both && *a + *b == *both) {
            cut = k;
            break;
        }
    }
    std::optional<Text> left = map_run(run.substr(0, cut));
    std::optional<Text> right = map_run(run.substr(cut));
    if (!left || !right) return std::nullopt;
    return *left + *right;
}

bool composes_with_marks(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '<' || c == '=' || c == '>';
}

// The mapping step and NFC for a whole domain. ASCII maps to itself but for
// upper case; runs of other code points go to libidn2 together with the ASCII
// code point before them when that one can compose with a following mark.
std::optional<Text> map_domain(const Text& domain) {
    Text out;
    for (size_t i = 0; i < domain.size();) {
        char32_t c = domain[i];
        if (is_deviation(c) || is_other_full_stop(c)) {
            out += is_deviation(c) ? c : U'.';
            ++i;
            continue;
        }
        const bool run_follows = i + 1 < domain.size() && !ends_run(domain[i + 1]);
        if (c < 0x80 && !(run_follows && composes_with_marks(c))) {
            out += (c >= 'A' && c <= 'Z') ? c + 32 : c;
            ++i;
            continue;
        }
        size_t j = c < 0x80 ? i + 1 : i;
        while (j < domain.size() && !ends_run(domain[j])) ++j;
        std::optional<Text> mapped = map_run(domain.substr(i, j - i));
        if (!mapped) return std::nullopt;
        out += *mapped;
        i = j;
    }
    return out;
}

// ---- Bidi (RFC 5893, section 2) ---------------------------------------------

enum class Bidi { L, R, AN, EN, NSM, neutral, other };  // neutral: ES, CS, ET, ON, BN

Bidi ascii_bidi(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return Bidi::L;
    if (c >= '0' && c <= '9') return Bidi::EN;
    if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || (c >= 0x1C && c <= 0x20)) {
        return Bidi::other;  // B, S, WS
    }
    return Bidi::neutral;
}

// For code points a probe cannot see: those in the blocks of the right-to-left
// scripts are nearly all R, AL or AN (Hebrew and Arabic punctuation), the
// rest are nearly all neutrals (symbols and punctuation).
bool in_rtl_block(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

Bidi bidi_class(char32_t c) {
    if (c < 0x80) return ascii_bidi(c);
    if (c == kZwnj || c == kZwj) return Bidi::neutral;
    // libidn2 applies its bidi rule only to a label with an R, AL or AN code
    // point, and such a label must not start with EN.
    const int rtl = idna2008_probe(Text{U'0', c});
    if (rtl == IDN2_BIDI) {
        // R and AL may start a label, AN may not.
        return idna2008_probe(Text{c}) == IDN2_BIDI ? Bidi::AN : Bidi::R;
    }
    if (rtl != IDN2_OK) return in_rtl_block(c) ? Bidi::R : Bidi::neutral;
    // Of the rest, a right-to-left label refuses L anywhere, and neutrals at its end.
    if (idna2008_probe(Text{kAlef, c, kAlef}) == IDN2_BIDI) return Bidi::L;
    if (idna2008_probe(Text{kAlef, c}) == IDN2_BIDI) return Bidi::neutral;
    return is_mark(c) ? Bidi::NSM : Bidi::EN;
}

bool satisfies_bidi_rule(const std::vector<Bidi>& classes) {
    if (classes.empty()) return true;
    const bool rtl = classes[0] == Bidi::R;
    if (!rtl && classes[0] != Bidi::L) return false;
    bool has_en = false, has_an = false;
    for (Bidi b : classes) {
        if (b == Bidi::other) return false;
        if (rtl ? b == Bidi::L : (b == Bidi::R || b == Bidi::AN)) return false;
        has_en = has_en || b == Bidi::EN;
        has_an = has_an || b == Bidi::AN;
    }
    if (rtl && has_en && has_an) return false;
    size_t end = classes.size();
    while (end > 0 && classes[end - 1] == Bidi::NSM) --end;
    if (end == 0) return false;
    Bidi last = classes[end - 1];
    return rtl ? (last == Bidi::R || last == Bidi::EN || last == Bidi::AN)
               : (last == Bidi::L || last == Bidi::EN);
}

// ---- Validity ---------------------------------------------------------------

// CheckJoiners (RFC 5892, appendix A.1 and A.2), asked of libidn2 with a
// "000" prefix against its hyphen and leading-mark checks and with the code
// points IDNA2008 disallows replaced by the non-joining '0'.
bool joiners_ok(const Text& label) {
    if (label.find(kZwj) == Text::npos && label.find(kZwnj) == Text::npos) return true;
    Text probe = U"000";
    for (char32_t c : label)
        probe += (c != kZwj && c != kZwnj && is_idna2008_disallowed(c)) ? U'0' : c;
    return idna2008_probe(probe) != IDN2_CONTEXTJ;
}

bool is_ldh(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The validity criteria that mapping has not settled already.
bool label_valid(const Text& label, bool be_strict) {
    if (label.empty()) return true;
    if (is_mark(label[0])) return false;
    if (be_strict && !std::all_of(label.begin(), label.end(),
                                  [](char32_t c) { return c >= 0x80 || is_ldh(c); })) {
        return false;
    }
    return joiners_ok(label);
}

// An "xn--" label: decodes and checks the result, which must be a label
// that mapping leaves alone.
std::optional<Text> decode_a_label(const Text& label) {
    if (!is_ascii(label)) return std::nullopt;
    std::optional<Text> decoded = punycode_decode(label.substr(4));
    if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
    if (decoded->find(U'.') != Text::npos || starts_with_xn(*decoded)) return std::nullopt;
    std::optional<Text> remapped = map_domain(*decoded);
    if (!remapped || *remapped != *decoded) return std::nullopt;
    return decoded;
}

std::optional<std::string> to_ascii(const Text& domain, bool be_strict) {
    std::optional<Text> mapped = map_domain(domain);
    if (!mapped) return std::nullopt;
    std::vector<Text> labels = split_labels(*mapped);
    for (Text& label : labels) {
        if (starts_with_xn(label)) {
            std::optional<Text> decoded = decode_a_label(label);
            if (!decoded) return std::nullopt;
            label = std::move(*decoded);
        }
        if (!label_valid(label, be_strict)) return std::nullopt;
    }

    // CheckBidi holds for every label once any label has an R, AL or AN code point.
    std::vector<std::vector<Bidi>> classes;
    bool bidi_domain = false;
    for (const Text& label : labels) {
        std::vector<Bidi> label_classes;
        for (char32_t c : label) {
            label_classes.push_back(bidi_class(c));
            bidi_domain =
                bidi_domain || label_classes.back() == Bidi::R || label_classes.back() == Bidi::AN;
        }
        classes.push_back(std::move(label_classes));
    }
    if (bidi_domain && !std::all_of(classes.begin(), classes.end(), satisfies_bidi_rule))
        return std::nullopt;

    std::string out;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out += '.';
        if (is_ascii(labels[i])) {
            for (char32_t c : labels[i]) out += static_cast<char>(c);
        } else {
            std::optional<std::string> encoded = punycode_encode(labels[i]);
            if (!encoded) return std::nullopt;
            out += "xn--" + *encoded;
        }
    }

    if (be_strict) {
        // VerifyDnsLength: 1 to 253 octets without the root's dot, 1 to 63 a label.
        std::string_view name = out;
        if (!name.empty() && name.back() == '.') name.remove_suffix(1);
        if (name.empty() || name.size() > 253) return std::nullopt;
        size_t start = 0;
        while (true) {
            size_t dot = name.find('.', start);
            size_t len = (dot == name.npos ? name.size() : dot) - start;
            if (len == 0 || len > 63) return std::nullopt;
            if (dot == name.npos) break;
            start = dot + 1;
        }
    }
    return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
    const Error failure{url_error::invalid_idna};
    std::string result;
    const bool ascii = std::all_of(domain.begin(), domain.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !be_strict) {
        // The fast path: ASCII maps to itself but for upper case. "xn--"
        // labels pass unchecked here, as the conformance data expects
        // ("xn--a", "xn--1ug.example" succeed as they are).
        result.reserve(domain.size());
        for (char c : domain) result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    } else {
        // Malformed UTF-8 stands for U+FFFD, which UTS #46 disallows.
        if (!is_valid_utf8(domain)) return failure;
        Text text;
        for (size_t pos = 0; pos < domain.size();) text += next_code_point(domain, pos);
        // DNS takes 253 octets. Far beyond that, libidn2 questions per code
        // point and Punycode's quadratic time would only stall the caller.
        if (text.size() > kMaxUnicodeDomain) return failure;
        std::optional<std::string> converted = to_ascii(text, be_strict);
        if (!converted) return failure;
        result = std::move(*converted);
    }
    if (!be_strict) {
        if (result.empty()) return failure;
        for (char c : result) {
            auto b = static_cast<unsigned char>(c);
            bool forbidden = b <= 0x20 || b == 0x7F || b == '#' || b == '%' || b == '/' ||
                             b == ':' || b == '<' || b == '>' || b == '?' || b == '@' || b == '[' ||
                             b == '\\' || b == ']' || b == '^' || b == '|';
            if (forbidden) return Error{url_error::invalid_domain_character};
        }
    }
    return result;
}

}  // namespace platform
