/*
 * Tests read_updater_config, which turns the updater's JSON settings into endpoints, a public key
 * and an install mode, or fails with a message that names the part at fault. The helpers build the
 * pubkey as the settings carry it: a minisign key file, Base64-encoded as a whole, whose key line
 * is itself Base64 of the algorithm tag, id and key bytes. Good settings are checked field by
 * field; each bad setting is checked only for a failure whose message contains a given fragment.
 */
#include "platform/updater/updater_config.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace {

using nlohmann::json;
using platform::read_updater_config;

std::string base64(const std::string& bytes) {
    // sodium_base64_encoded_len counts the terminating NUL, so the buffer is one byte longer than
    // the text; three input bytes give five, four characters and the NUL.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// A minisign public-key file: comment line, then Base64 of algorithm + id + key.
std::string key_file(const std::string& key_bytes,
                     const std::string& comment = "untrusted comment: minisign public key 0123") {
    // Ends the key line with a newline; other line endings are tried separately.
    return comment + "\n" + base64(key_bytes) + "\n";
}

// Forty-two bytes in all: the two-byte tag "Ed" and forty more; the cases with thirty-nine and
// forty-one show the key line must be exactly this length.
const std::string kKeyBytes = "Ed" + std::string(40, '\x5a');

// Valid settings around a given pubkey, so each case changes only what it tests.
json settings_with(const std::string& pubkey) {
    return {{"endpoints", {"https://panel.example.test/indir/latest.json"}},
            {"pubkey", pubkey},
            {"windows", {{"installMode", "passive"}}}};
}

TEST(UpdaterConfig, ReadsTheBuiltInSettings) {
    const json settings = {{"endpoints", {"https://a.test/latest.json", "https://b.test/x"}},
                           {"pubkey", NORVEL_UPDATE_PUBKEY},
                           {"windows", {{"installMode", "passive"}}}};
    auto config = read_updater_config(settings);
    ASSERT_TRUE(config) << config.error().message;
    // Both endpoints are kept, in their given order.
    EXPECT_EQ(config->endpoints,
              (std::vector<std::string>{"https://a.test/latest.json", "https://b.test/x"}));
    // The pubkey comes back as given, still in its outer Base64 form.
    EXPECT_EQ(config->pubkey, NORVEL_UPDATE_PUBKEY);
    EXPECT_EQ(config->install_mode, "passive");
}

TEST(UpdaterConfig, InstallModeDefaultsToPassiveAndKeepsTheOthers) {
    const std::string pubkey = base64(key_file(kKeyBytes));
    struct Case {
        const char* name;
        json windows;  // null: no "windows" key
        const char* expected;
    } cases[] = {
        {"no windows object", nullptr, "passive"},
        {"windows without installMode", json::object(), "passive"},
        {"basicUi", {{"installMode", "basicUi"}}, "basicUi"},
        {"quiet", {{"installMode", "quiet"}}, "quiet"},
    };
    for (const auto& c : cases) {
        json settings = settings_with(pubkey);
        // The default windows object is removed first, so the null case really has no "windows"
        // key.
        settings.erase("windows");
        if (!c.windows.is_null()) settings["windows"] = c.windows;
        auto config = read_updater_config(settings);
        ASSERT_TRUE(config) << c.name << ": " << config.error().message;
        EXPECT_EQ(config->install_mode, c.expected) << c.name;
    }
}

TEST(UpdaterConfig, AcceptsKeyFilesWithCarriageReturnsOrNoFinalLineBreak) {
    // Both CRLF endings and a key line without a final line break must be accepted.
    const std::string crlf = "untrusted comment: k\r\n" + base64(kKeyBytes) + "\r\n";
    const std::string bare = "untrusted comment: k\n" + base64(kKeyBytes);
    for (const auto& file : {crlf, bare}) {
        auto config = read_updater_config(settings_with(base64(file)));
        EXPECT_TRUE(config) << config.error().message;
    }
}

TEST(UpdaterConfig, RefusesBadSettings) {
    const std::string good_key = base64(key_file(kKeyBytes));
    // Stripping the trailing '=' leaves the built-in key without its padding, which the refusal
    // cases show is required.
    std::string unpadded = NORVEL_UPDATE_PUBKEY;
    while (unpadded.ends_with('=')) unpadded.pop_back();

    struct Case {
        const char* name;
        json settings;
        // Text the error message must contain, such as the refused endpoint itself, a field name,
        // or "Base64" when the outer encoding is malformed.
        const char* message_part;
    } cases[] = {
        {"not an object", json::array({1}), "object"},
        {"null", nullptr, "object"},
        {"no endpoints", {{"pubkey", good_key}}, "endpoints"},
        {"empty endpoints", {{"endpoints", json::array()}, {"pubkey", good_key}}, "endpoints"},
        {"endpoints not an array",
         {{"endpoints", "https://a.test"}, {"pubkey", good_key}},
         "endpoints"},
        {"endpoint not a string", {{"endpoints", {7}}, {"pubkey", good_key}}, "string"},
        {"http endpoint",
         {{"endpoints", {"https://a.test", "http://a.test"}}, {"pubkey", good_key}},
         "http://a.test"},
        {"no pubkey", {{"endpoints", {"https://a.test"}}}, "pubkey"},
        {"pubkey not a string", {{"endpoints", {"https://a.test"}}, {"pubkey", 12}}, "pubkey"},
        {"pubkey with a stray character", settings_with(good_key + "!"), "Base64"},
        {"pubkey without its padding", settings_with(unpadded), "Base64"},
        {"pubkey in the URL-safe alphabet", settings_with(std::string(good_key).replace(0, 1, "-")),
         "Base64"},
        {"no comment line", settings_with(base64(key_file(kKeyBytes, "comment: x"))), "comment"},
        {"only a comment line", settings_with(base64("untrusted comment: x\n")), "key line"},
        {"key line too short", settings_with(base64(key_file("Ed" + std::string(39, 'a')))),
         "key line"},
        {"key line too long", settings_with(base64(key_file("Ed" + std::string(41, 'a')))),
         "key line"},
        {"other algorithm", settings_with(base64(key_file("ED" + std::string(40, 'a')))),
         "key line"},
        {"key line not Base64", settings_with(base64("untrusted comment: x\n*not base64*\n")),
         "key line"},
        {"windows not an object",
         {{"endpoints", {"https://a.test"}}, {"pubkey", good_key}, {"windows", "passive"}},
         "windows"},
        {"unknown install mode",
         {{"endpoints", {"https://a.test"}},
          {"pubkey", good_key},
          {"windows", {{"installMode", "Passive"}}}},
         "Passive"},
        {"install mode not a string",
         {{"endpoints", {"https://a.test"}},
          {"pubkey", good_key},
          {"windows", {{"installMode", 1}}}},
         "installMode"},
    };
    // Every case must fail; for example the settings with one https and one http endpoint fail
    // with the http endpoint named in the message.
    for (const auto& c : cases) {
        auto config = read_updater_config(c.settings);
        ASSERT_FALSE(config) << c.name;
        EXPECT_NE(config.error().message.find(c.message_part), std::string::npos)
            << c.name << ": " << config.error().message;
    }
}

}  // namespace
