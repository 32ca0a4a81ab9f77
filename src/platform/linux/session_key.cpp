/*
 * Builds the session part of instance file names from the first non-empty of three session
 * variables. Each byte is escaped so the piece is usable in a file name.
 */
#include "platform/linux/session_key.h"

namespace platform::linux_impl {

namespace {

bool kept(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

std::string file_name_piece(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept(c)) {
            out.push_back(ch);
            continue;
        }
        out.push_back('%');
        // Example: a space (0x20) becomes "%20" and ':' becomes "%3A". '%' itself is escaped too,
        // which keeps different texts apart.
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0x0F]);
    }
    return out;
}

std::string session_key(const EnvLookup& env) {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_ID"}) {
        if (auto v = env(name); v && !v->empty()) return file_name_piece(*v);
    }
    return {};
}

}  // namespace platform::linux_impl
