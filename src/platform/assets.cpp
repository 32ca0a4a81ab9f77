/*
 * Resolves request paths to embedded files and chooses the MIME type for the local app origin.
 * asset_candidate_keys percent-decodes a path, trims one trailing slash and every leading slash,
 * and yields four keys that end in the index page. resolve_asset tries those keys in order against
 * an Assets table. asset_mime_type prefers a sniff of the content's opening bytes for images, HTML
 * and SVG. Otherwise it looks up the lower-cased extension in a table, and falls back to
 * application/octet-stream.
 */
#include "platform/assets.h"

#include <array>
#include <cctype>
#include <span>

#include "platform/text/hex_digit.h"

namespace platform {

namespace {

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
    // For example, "a%20b" becomes "a b", while "%2g" and a trailing "%4" are copied unchanged.
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_digit_value(in[i + 1]);
            const int lo = hex_digit_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For example, "%41" gives 4 × 16 + 1 = 65.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

bool starts_with(std::span<const uint8_t> content, std::string_view prefix, size_t at = 0) {
    // A prefix that would run past the end fails rather than reading out of range.
    if (content.size() < at + prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (content[at + i] != static_cast<uint8_t>(prefix[i])) return false;
    }
    return true;
}

// Case-insensitive match of an ASCII tag opener such as "<html", which must be
// followed by a blank or ">".
bool starts_with_tag(std::string_view text, std::string_view tag) {
    // At least one character must follow the tag, and the tag must be lower-case, since only the
    // text is lowered.
    if (text.size() <= tag.size()) return false;
    for (size_t i = 0; i < tag.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != tag[i]) return false;
    }
    const char next = text[tag.size()];
    return next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
           next == '\f';
}

std::string_view skip_blanks(std::string_view text) {
    // A leading three-byte marker is dropped before the blanks are skipped.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' ||
                             text[0] == '\r' || text[0] == '\f')) {
        text.remove_prefix(1);
    }
    return text;
}

std::optional<std::string> sniff(const Bytes& content) {
    // Binary signatures are tried before any text test; the WEBP mark is checked at offset 8.
    const std::span<const uint8_t> bytes(content);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return "image/webp";
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts_with(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
    // The explicit length keeps the embedded NULs, which would cut a plain literal short at the
    // first one.
    if (starts_with(bytes, std::string_view("\0\0\1\0", 4))) return "image/x-icon";

    const std::string_view text = skip_blanks(
        std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
        if (starts_with_tag(text, tag)) return "text/html";
    }
    if (starts_with_tag(text, "<svg")) return "image/svg+xml";
    // An XML prolog counts as SVG only when "<svg" appears within the first 1024 characters.
    if (text.starts_with("<?xml") && text.substr(0, 1024).find("<svg") != std::string_view::npos) {
        return "image/svg+xml";
    }
    return std::nullopt;
}

std::string lower_extension(std::string_view key) {
    // Only the last path segment counts: "/a.b/c" has no extension, and "/x.JS" gives "js".
    const size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

struct ExtensionType {
    std::string_view extension;
    std::string_view mime;
};

constexpr std::array<ExtensionType, 17> kExtensionTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

}  // namespace

std::string asset_mime_type(std::string_view key, const Bytes& content) {
    // The content wins over the key, so HTML stored under a .txt key is answered as text/html.
    if (auto sniffed = sniff(content)) return *sniffed;
    const std::string ext = lower_extension(key);
    for (const ExtensionType& type : kExtensionTypes) {
        if (type.extension == ext) return std::string(type.mime);
    }
    return "application/octet-stream";
}

std::vector<std::string> asset_candidate_keys(std::string_view request_path) {
    std::string path = percent_decode(request_path);
    // For example, "/docs/" becomes "docs", giving "/docs", "/docs.html", "/docs/index.html" and
    // "/index.html"; "" or "/" becomes index.html.
    if (!path.empty() && path.back() == '/') path.pop_back();
    const size_t first = path.find_first_not_of('/');
    // Every leading slash is removed, so a path made only of slashes becomes empty.
    path.erase(0, first == std::string::npos ? path.size() : first);
    if (path.empty()) path = "index.html";
    const std::string key = "/" + path;
    return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::optional<std::pair<std::string, Bytes>> resolve_asset(const Assets& assets,
                                                           std::string_view request_path) {
    // The vector lives through the whole loop, so the matching key can be moved out of it.
    for (std::string& key : asset_candidate_keys(request_path)) {
        if (auto bytes = assets.find_asset(key))
            return std::pair{std::move(key), std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace platform
