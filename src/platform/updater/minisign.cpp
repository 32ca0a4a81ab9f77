/*
 * Reads minisign public keys and signature files and checks data against them with libsodium's
 * Ed25519. A signature file has four lines: an untrusted comment, the Base64 signature (two
 * algorithm bytes, an eight-byte key id, then the signature), the trusted comment, and a Base64
 * global signature over the signature bytes followed by the trusted comment text. verify_minisign
 * checks the key id, then the data signature, then the global signature, and only then reads the
 * timestamp and compares it with signed_after.
 */
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/base64.h"
#include "platform/text/split.h"

namespace platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two algorithm bytes, the eight-byte key id, then the raw key or signature.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;

Error bad_key(std::string_view why) { return Error{"invalid public key: " + std::string(why)}; }
Error bad_signature(std::string_view why) {
    return Error{"invalid signature: " + std::string(why)};
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines = platform::split_at(text, '\n');
    if (lines.back().empty()) lines.pop_back();  // after a final line end, or of no text
    for (auto& line : lines) {
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    return lines;
}

bool verify_ed25519(std::span<const uint8_t> signature, std::span<const uint8_t> message,
                    const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) {
        return bad_key("no \"untrusted comment:\" line");
    }
    const auto decoded = lines.size() < 2 ? std::nullopt : decode_base64(lines[1]);
    // Only "Ed" keys are accepted, and the second line must decode to exactly 2 + 8 + 32 = 42
    // bytes.
    if (!decoded || decoded->size() != kPublicKeyBytes || !decoded->starts_with("Ed")) {
        return bad_key("bad key line");
    }
    MinisignPublicKey key;
    std::copy_n(decoded->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(decoded->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

std::optional<uint64_t> trusted_comment_timestamp(std::string_view trusted_comment) {
    constexpr std::string_view kField = "timestamp:";
    // Fields are tab-separated, and the first one starting with "timestamp:" decides;
    // "timestamp:12345\tfile:a.bin" gives 12345, while trailing non-digits or a value too large
    // for 64 bits give no timestamp rather than a search of later fields.
    for (std::string_view field : split_at(trusted_comment, '\t')) {
        if (!field.starts_with(kField)) continue;
        field.remove_prefix(kField.size());
        uint64_t seconds = 0;
        const auto [end, error] =
            std::from_chars(field.data(), field.data() + field.size(), seconds);
        if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
        return seconds;
    }
    return std::nullopt;
}

Status verify_minisign(std::span<const uint8_t> data, std::string_view signature_file_text,
                       const MinisignPublicKey& key, uint64_t signed_after) {
    // Safe to call again and from several threads; the library asks for it first.
    if (sodium_init() < 0) return bad_signature("the crypto library could not start");
    const auto lines = lines_of(signature_file_text);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return bad_signature("not a minisign signature file");
    }
    const auto signature = decode_base64(lines[1]);
    if (!signature || signature->size() != kSignatureBytes) {
        return bad_signature("bad signature line");
    }
    // "ED" means the data was hashed before signing and "Ed" means it was signed as is; any other
    // pair is refused.
    const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed") return bad_signature("unknown algorithm");
    // Compared before any signature work, so a file made with another key fails with its own
    // reason.
    if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0) {
        return bad_signature("signed with another key");
    }
    const auto sig_bytes = bytes_of(*signature).subspan(10);

    bool verified = false;
    if (prehashed) {
        std::array<uint8_t, crypto_generichash_BYTES_MAX> hash;
        // libsodium's generic hash (BLAKE2b), unkeyed, at its 64-byte maximum length.
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        verified = verify_ed25519(sig_bytes, hash, key);
    } else {
        verified = verify_ed25519(sig_bytes, data, key);
    }
    if (!verified) return bad_signature("the signature does not match the data");

    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return bad_signature("bad global signature line");
    }
    const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
    // The global signature covers the signature bytes followed by the trusted comment without its
    // prefix, which ties the comment to this particular signature.
    std::string signed_comment(sig_bytes.begin(), sig_bytes.end());
    signed_comment += trusted_comment;
    if (!verify_ed25519(bytes_of(*global), bytes_of(signed_comment), key)) {
        return bad_signature("the trusted comment does not match its signature");
    }
    // The time is read only once the global signature has vouched for it.
    const auto signed_at = trusted_comment_timestamp(trusted_comment);
    if (!signed_at) return bad_signature("the trusted comment has no timestamp");
    // Strictly later: a package signed in the same second as signed_after is refused, as is any
    // older one.
    if (*signed_at <= signed_after) {
        return bad_signature("signed at " + std::to_string(*signed_at) +
                             ", not after the running release (" + std::to_string(signed_after) +
                             ")");
    }
    return {};
}

}  // namespace platform
