// Our verifier against signatures made by the minisign command.

#include "platform/updater/minisign.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/text/base64.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// When the tests' packages were signed, and the running release's time they
// are checked against.
constexpr uint64_t kSignedAt = 1765000000;
// One second before signing, so by default each package counts as signed after the running
// release.
constexpr uint64_t kReleasedAt = kSignedAt - 1;
// Timestamp first, then the file name, separated by a tab, in the form the verifier reads its time
// from.
const std::string kTrustedComment =
    "timestamp:" + std::to_string(kSignedAt) + "\tfile:norvel-1.6.0.run";

// Standard Base64 with padding, used to re-encode a line after one byte is flipped. Three bytes
// make four characters, and a last group of one or two bytes gets two or one '='. For example, "M"
// (0x4D) makes the chunk 0x4D0000, which gives "TQ==".
std::string encode_base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            chunk |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

// Splits at '\n' and drops it; a final newline adds no empty line, so "a\nb\n" gives the two lines
// a and b.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Ends every line with '\n', so joining the split of a text that ends in a newline gives that text
// back.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Flips one byte of the Base64 line `line` at decoded offset `at`.
std::string flip_decoded(const std::string& signature_file, std::size_t line, std::size_t at,
                         uint8_t mask = 0x01) {
    auto lines = split_lines(signature_file);
    std::string raw = *platform::decode_base64(lines[line]);
    // XOR with mask changes exactly the chosen bit or bits of that one byte and leaves the rest of
    // the line as it was.
    raw[at] = static_cast<char>(raw[at] ^ mask);
    lines[line] = encode_base64(raw);
    return join_lines(lines);
}

class MinisignTest : public ::testing::Test {
protected:
    static fs::path dir;

    // Makes key pairs a and b once for the whole suite with the minisign command; a failure stops
    // the suite's setup.
    static void SetUpTestSuite() {
        // The process id in the folder name keeps test runs that overlap from sharing keys.
        dir = fs::temp_directory_path() / ("norvel-minisign-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"a", "b"}) {
            const std::string cmd = "minisign -G -W -q -p " + (dir / name).string() + ".pub -s " +
                                    (dir / name).string() + ".key >/dev/null 2>&1";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static platform::MinisignPublicKey key(const char* name) {
        return platform::parse_minisign_public_key(slurp(dir / (std::string(name) + ".pub")))
            .value();
    }
    static fs::path package(const std::string& bytes) {
        const fs::path p = dir / "package.run";
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The signature file minisign writes for the package; minisign's own
    // trusted comment when `comment` is null.
    static std::string sign(const fs::path& file, bool legacy, const char* with = "a",
                            const char* comment = kTrustedComment.c_str()) {
        // Every call writes the same package.minisig, so each returned text must be taken before
        // the next signing.
        const fs::path sig = dir / "package.minisig";
        // -l asks for a legacy signature instead of the default pre-hashed one, and -t sets the
        // trusted comment, wrapped in single quotes for the shell.
        const std::string cmd = std::string("minisign -S -q ") + (legacy ? "-l " : "") + "-s " +
                                (dir / (std::string(with) + ".key")).string() + " -m " +
                                file.string() + " -x " + sig.string() +
                                (comment ? " -t '" + std::string(comment) + "'" : "") +
                                " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return slurp(sig);
    }
    static platform::Status verify(const std::string& data, const std::string& signature,
                                   const char* with = "a", uint64_t released_at = kReleasedAt) {
        // By default the check uses key a's public key and the release time kReleasedAt.
        return platform::verify_minisign(
            {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, signature, key(with),
            released_at);
    }
};
fs::path MinisignTest::dir;

TEST_F(MinisignTest, SignaturesOfTheCommandVerifyAndAnyChangeIsRefused) {
    // 70000 bytes leave room for the byte changed at offset 40000 well inside the package.
    const std::string data = "#!/bin/sh\necho installer\n" + std::string(70000, 'x');
    for (bool legacy : {false, true}) {
        const std::string what = legacy ? "legacy" : "pre-hashed";
        const std::string sig = sign(package(data), legacy);
        ASSERT_TRUE(verify(data, sig)) << what << ": " << verify(data, sig).error().message;
        const auto sig_lines = split_lines(sig);
        EXPECT_EQ(sig_lines[1].substr(0, 2), legacy ? "RW" : "RU") << what;  // "Ed" / "ED"

        std::string changed_data = data;
        changed_data[40000] = 'y';
        auto other_comment = sig_lines;
        // Changing the last character of the trusted comment line alters only the comment, which
        // the global signature covers.
        other_comment[2].back() = '5';
        struct Case {
            const char* what;
            std::string data, signature;
            const char* error_part;
        } cases[] = {
            {"one byte of the package", changed_data, sig, "does not match the data"},
            {"package cut short", data.substr(0, data.size() - 1), sig, "does not match the data"},
            {"one byte of the signature", data, flip_decoded(sig, 1, 30),
             "does not match the data"},
            {"the trusted comment", data, join_lines(other_comment), "trusted comment"},
            {"one byte of the global signature", data, flip_decoded(sig, 3, 5), "trusted comment"},
            {"the key id", data, flip_decoded(sig, 1, 4), "another key"},
            // "ED" read as "Ed" and back: the other form's message does not verify.
            {"the algorithm", data, flip_decoded(sig, 1, 1, 0x20), "does not match the data"},
            {"an unknown algorithm", data, flip_decoded(sig, 1, 1), "unknown algorithm"},
            {"signed with another key", data, sign(package(data), legacy, "b"), "another key"},
            {"no signature", data, "", "not a minisign signature file"},
            {"only two lines", data, join_lines({sig_lines[0], sig_lines[1]}),
             "not a minisign signature file"},
        };
        // Each altered case must fail, and its message must contain the part named for it, which
        // tells the checks apart.
        for (const Case& c : cases) {
            auto status = verify(c.data, c.signature);
            ASSERT_FALSE(status) << what << ": " << c.what;
            EXPECT_NE(status.error().message.find(c.error_part), std::string::npos)
                << what << ": " << c.what << ": " << status.error().message;
        }
    }
}

TEST_F(MinisignTest, OnlyAPackageSignedAfterTheRunningReleaseVerifies) {
    const std::string data = "#!/bin/sh\necho 1.4.0\n";
    for (bool legacy : {false, true}) {
        const std::string what = legacy ? "legacy" : "pre-hashed";
        const std::string sig = sign(package(data), legacy);
        EXPECT_TRUE(verify(data, sig, "a", kSignedAt - 1)) << what;
        // A release time equal to or after the signing time is refused; only an earlier one,
        // checked just above, passes.
        for (uint64_t released_at : {kSignedAt, kSignedAt + 1, uint64_t{1797000000}}) {
            auto status = verify(data, sig, "a", released_at);
            ASSERT_FALSE(status) << what << ": released at " << released_at;
            EXPECT_NE(status.error().message.find("invalid signature: signed at 1765000000"),
                      std::string::npos)
                << status.error().message;
        }
        // Well signed, but with no time to compare.
        auto untimed = verify(data, sign(package(data), legacy, "a", "norvel 1.4.0"));
        ASSERT_FALSE(untimed) << what;
        EXPECT_EQ(untimed.error().message,
                  "invalid signature: the trusted comment has no timestamp");
        // minisign's own comment carries the time of signing.
        EXPECT_TRUE(verify(data, sign(package(data), legacy, "a", nullptr))) << what;
    }
}

// A timestamp is read only from a tab-separated field that begins with "timestamp:" followed by
// decimal digits alone that fit in 64 bits. The field may come after others. A sign, a space,
// trailing text, an empty value or a value above UINT64_MAX gives none.
TEST(MinisignTrustedComment, TheTimestampIsReadOnlyInMinisignsForm) {
    struct Case {
        const char* comment;
        std::optional<uint64_t> timestamp;
    } cases[] = {
        {"timestamp:1765000000\tfile:norvel-1.4.0.run", 1765000000},
        {"timestamp:1765000000\tfile:norvel-1.4.0.run\thashed", 1765000000},
        {"timestamp:0", 0},
        {"file:norvel-1.4.0.run\ttimestamp:42", 42},
        {"timestamp:18446744073709551615", UINT64_MAX},
        {"timestamp:18446744073709551616", std::nullopt},
        {"norvel 1.4.0 for linux-x86_64", std::nullopt},
        {"", std::nullopt},
        {"timestamp:", std::nullopt},
        {"timestamp:-5", std::nullopt},
        {"timestamp:+5", std::nullopt},
        {"timestamp: 5", std::nullopt},
        {"timestamp:5 ", std::nullopt},
        {"timestamp:12a\tfile:x", std::nullopt},
        {"timestamp 5", std::nullopt},
        {"my timestamp:5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::trusted_comment_timestamp(c.comment), c.timestamp) << c.comment;
    }
}

TEST_F(MinisignTest, AnotherKeysPublicKeyRefusesEvenWithTheSameKeyIdLine) {
    const std::string data = "payload";
    const std::string sig = sign(package(data), false, "b");
    EXPECT_TRUE(verify(data, sig, "b")) << verify(data, sig, "b").error().message;
    // Key a with key b's id: the signature itself must still fail.
    auto forged = key("a");
    // Giving key a the key id of b lets the id check pass, so the refusal must come from the
    // signature check itself.
    forged.key_id = key("b").key_id;
    auto status = platform::verify_minisign(
        {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, sig, forged, kReleasedAt);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find("does not match the data"), std::string::npos);
}

TEST_F(MinisignTest, EmptyPackageAndWindowsLineEnds) {
    // An empty package still signs and verifies.
    const std::string sig = sign(package(""), false);
    EXPECT_TRUE(verify("", sig));
    std::string crlf;
    // Each line gets "\r\n", so the verifier must read CR LF line ends like LF ones.
    for (const auto& line : split_lines(sig)) crlf += line + "\r\n";
    EXPECT_TRUE(verify("", crlf));
}

}  // namespace
