#pragma once
// Minisign signatures (Ed25519), checked with libsodium.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct MinisignPublicKey {
    std::array<uint8_t, 8> key_id;
    std::array<uint8_t, 32> key;
};

// A public-key file: an "untrusted comment:" line, then the Base64 of "Ed",
// the key id and the Ed25519 key.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// A signature file: an "untrusted comment:" line; the Base64 of the algorithm
// ("ED": over the BLAKE2b-512 hash of the data, "Ed": over the data itself),
// the key id and the signature; a "trusted comment: " line; the Base64 of the
// global signature over the signature and the trusted comment. Succeeds only
// when the key id is the key's, both signatures verify and the trusted
// comment's timestamp is later than `signed_after` (whole Unix seconds): an
// older package, however well signed, is not the one to install now.
Status verify_minisign(std::span<const uint8_t> data, std::string_view signature_file_text,
                       const MinisignPublicKey& key, uint64_t signed_after);

// The signing time in a trusted comment as minisign writes it, tab-separated
// fields of which one is "timestamp:" and decimal seconds
// ("timestamp:1765000000\tfile:norvel-1.6.0.run"); nothing without one.
std::optional<uint64_t> trusted_comment_timestamp(std::string_view trusted_comment);

}  // namespace platform
