/*
 * Cleans a page's suggested download name and numbers names that are taken. safe_download_name
 * strips the path, controls and leading dots and blanks, then shortens; numbered_name inserts "
 * (n)" before the same extension the shortening kept.
 */
#include "platform/files/download_name.h"

#include "platform/text/utf8.h"

namespace platform {

namespace {

// Room for " (9999)" and the temporary file's suffixes within NAME_MAX (255).
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxExtensionBytes = 20;

// C0 controls, DEL and the C1 range are dropped.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string without_controls(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        if (!is_control(c)) append_utf8(out, c);
    }
    return out;
}

// The longest prefix of `text` of at most `limit` bytes that ends between
// two characters.
std::string_view cut_to_bytes(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    std::size_t end = 0;
    while (pos < text.size()) {
        (void)next_code_point(text, pos);
        // Stops before a character whose last byte would pass the limit, so a multi-byte character
        // is never split.
        if (pos > limit) break;
        end = pos;
    }
    return text.substr(0, end);
}

// Where the extension starts (its dot), or npos.
std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A dot only at the start is not an extension, so ".env" has none.
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

std::string shortened(const std::string& name) {
    if (name.size() <= kMaxNameBytes) return name;
    const std::size_t dot = extension_start(name);
    // An extension over 20 bytes, dot included, is dropped rather than kept; otherwise a 250-byte
    // "….pdf" becomes 196 bytes of name plus ".pdf", 200 in all.
    const std::string_view ext =
        dot == std::string_view::npos || name.size() - dot > kMaxExtensionBytes
            ? std::string_view()
            : std::string_view(name).substr(dot);
    return std::string(cut_to_bytes(name, kMaxNameBytes - ext.size())) + std::string(ext);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    const std::size_t slash = suggested.find_last_of("/\\");
    // "../../.bashrc" keeps ".bashrc", which the leading-dot step then makes "bashrc".
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name = without_controls(suggested);
    const std::size_t first = name.find_first_not_of(". ");
    // A name of dots and blanks only is erased whole and falls back to the default name.
    name.erase(0, first == std::string::npos ? name.size() : first);
    name = shortened(name);
    return name.empty() ? std::string(kFallbackDownloadName) : name;
}

std::string numbered_name(std::string_view name, int number) {
    const std::size_t dot = extension_start(name);
    const std::string tag = " (" + std::to_string(number) + ")";
    // ".env", 2 gives ".env (2)".
    if (dot == std::string_view::npos) return std::string(name) + tag;
    return std::string(name.substr(0, dot)) + tag + std::string(name.substr(dot));
}

}  // namespace platform
