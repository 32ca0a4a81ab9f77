/*
 * Makes one random key per run, writes it into the page-API script and checks the key each request
 * sends back. new_call_key runs first, with_call_key spreads its result into scripts, and
 * is_call_key compares every request against that same key.
 */
#include "platform/bridge/call_key.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// Where the page-API script takes its key; written at run time.
constexpr std::string_view kKeyPlace = "%NORVEL_CALL_KEY%";

}  // namespace

Result<std::string> new_call_key() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked, so each call resumes at the first empty byte;
        // an interrupted call is retried.
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return Error{std::string("no random key for page calls: ") + std::strerror(errno)};
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        // Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
        key += kHex[b >> 4];
        key += kHex[b & 0xF];
    }
    return key;
}

std::string with_call_key(std::string_view script, std::string_view key) {
    std::string out(script);
    for (std::size_t at = out.find(kKeyPlace); at != std::string::npos;
         at = out.find(kKeyPlace, at + key.size())) {
        out.replace(at, kKeyPlace.size(), key);
    }
    return out;
}

bool is_call_key(std::string_view sent, std::string_view key) {
    if (key.empty() || sent.size() != key.size()) return false;
    unsigned char differ = 0;
    // Every byte is compared with no early exit, so the time taken does not show where the first
    // difference is.
    for (std::size_t i = 0; i < key.size(); ++i)
        differ |= static_cast<unsigned char>(sent[i] ^ key[i]);
    return differ == 0;
}

}  // namespace platform
