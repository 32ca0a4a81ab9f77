/*
 * Decodes standard padded Base64 into a byte string through libsodium.
 */
#include "platform/base64.h"

#include <sodium.h>

namespace platform {

std::optional<std::string> decode_base64(std::string_view text) {
    // Room for three bytes per four characters plus three spare; out_len then trims the string to
    // what was written.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t out_len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &out_len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(out_len);
    return out;
}

}  // namespace platform
