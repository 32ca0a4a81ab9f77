/*
 * Checks the loader page the program embeds. The source dist/index.html holds the host placeholder
 * twice, and the embedded copy has it replaced by the build host and matches the generated file.
 * The page must also carry its fixed texts, its probe-and-replace script and its two brand images.
 * The fixture reads the source from the source tree and the page from make_embedded_asset_table. A
 * small RIFF reader walks each brand image's chunks to confirm the extended WebP layout with a
 * lossless alpha chunk and a key frame at the stated size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/asset_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the bytes unchanged in binary mode; a missing file records a failure and yields an empty
// string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap, because the search resumes after the whole match: "aa" in
// "aaa" counts once.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class LoaderPage : public ::testing::Test {
protected:
    const std::string source = read_text(std::string(NORVEL_SOURCE_DIR) + "/dist/index.html");
    const std::string page = [] {
        // A missing /index.html gives an empty page, so the tests fail on their own checks rather
        // than crash.
        const auto bytes = make_embedded_asset_table().find_asset("/index.html");
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }();
};

TEST_F(LoaderPage, CarriesTheBuildHostInBothUrls) {
    EXPECT_EQ(count(source, "@NORVEL_APP_HOST@"), 2u);
    EXPECT_EQ(page.find("@NORVEL"), std::string::npos);
    const std::string host = NORVEL_APP_HOST;
    EXPECT_EQ(count(page, "\"https://" + host + "/app\""), 1u);
    EXPECT_EQ(count(page, "\"https://" + host + "/favicon.ico\""), 1u);
    EXPECT_EQ(count(page, "https://"), 2u);
    EXPECT_EQ(page, read_text(std::string(NORVEL_BINARY_DIR) + "/generated/dist/index.html"));
}

TEST_F(LoaderPage, HoldsTheProgramsTexts) {
    const struct {
        const char* text;
        size_t times;
    } texts[] = {
        {"<html lang=\"tr\">", 1},
        {"<meta charset=\"utf-8\">", 1},
        {"<title>Norvel</title>", 1},
        {"<h1 id=\"title\">Norvel açılıyor</h1>", 1},
        {"<p id=\"text\" role=\"status\">Bağlantı kuruluyor.</p>", 1},
        {"<button id=\"retry\" type=\"button\">Tekrar dene</button>", 1},
        {"alt=\"Norvel\"", 1},
        {"\"Norvel açılıyor\"", 1},
        {"\"Bağlantı kuruluyor.\"", 1},
        {"\"Panel yükleniyor.\"", 1},
        {"\"İnternet bağlantısı yok\"", 1},
        {"\"Bağlantınızı kontrol edip tekrar deneyin.\"", 1},
    };
    // Exact counts catch a text that is dropped or duplicated when the page is edited.
    for (const auto& t : texts) EXPECT_EQ(count(page, t.text), t.times) << t.text;
}

TEST_F(LoaderPage, ProbesWaitsAndReplacesItself) {
    for (const char* part :
         {"fetch(PROBE_URL, { mode: \"no-cors\", cache: \"no-store\" })",
          "Promise.all([fetch(PROBE_URL", "wait(900)", "setTimeout(resolve, ms)",
          "location.replace(APP_URL)", "async function open()",
          "retry.addEventListener(\"click\", open)", "window.addEventListener(\"online\", open)",
          "classList.remove(\"offline\")", "classList.add(\"offline\")",
          "retry.style.display = \"none\"", "retry.style.display = \"block\"",
          "@media (prefers-reduced-motion: reduce)",
          ".offline .bar, .offline .comet { display: none; }"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part;
    }
    // The page navigates only by replacing itself, and loads nothing from outside.
    EXPECT_EQ(count(page, "location."), 1u);
    EXPECT_EQ(count(page, "<script"), 1u);
    EXPECT_EQ(page.find("<link"), std::string::npos);
    EXPECT_EQ(page.find("viewport"), std::string::npos);
    // The script comes after the markup it reaches for.
    EXPECT_LT(page.find("id=\"retry\""), page.find("<script>"));
    EXPECT_LT(page.find("</main>"), page.find("<script>"));
}

TEST_F(LoaderPage, ImagesResolveToTheirOwnKeys) {
    const AssetTable table = make_embedded_asset_table();
    for (const char* src : {"marka/norvel-simge-256.webp", "marka/norvel-yazi-koyu-zemin.webp"}) {
        EXPECT_NE(page.find(std::string("src=\"") + src + "\""), std::string::npos) << src;
        // resolve_asset must map each image's path to that same key and not to another asset.
        const auto found = platform::resolve_asset(table, std::string("/") + src);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->first, std::string("/") + src);
    }
}

// Reads the chunks of a RIFF WebP file.
struct Chunk {
    std::string fourcc;
    Bytes data;
};

// Reads a little-endian value of 1 to 4 bytes, shifting bytes in from the highest down: the bytes
// 0x01 0x02 give 0x0201.
uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// The file must start with "RIFF", then a size equal to the file length minus 8, then "WEBP".
// After that, each chunk is a four-character code, a 4-byte little-endian size and that many data
// bytes. Bad framing records a failure and returns the chunks read so far.
std::vector<Chunk> webp_chunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 12) != "WEBP" ||
        le(file, 4, 4) + 8 != file.size()) {
        ADD_FAILURE() << "not a RIFF WEBP file";
        return chunks;
    }
    for (size_t at = 12; at < file.size();) {
        if (at + 8 > file.size()) {
            ADD_FAILURE() << "cut chunk header";
            break;
        }
        const uint32_t size = le(file, at + 4, 4);
        if (at + 8 + size > file.size()) {
            ADD_FAILURE() << "cut chunk";
            break;
        }
        chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(at) + 4),
                          Bytes(file.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                                file.begin() + static_cast<std::ptrdiff_t>(at + 8 + size))});
        // An odd-sized chunk is followed by one pad byte: a 5-byte chunk moves at forward by 8 + 5
        // + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

TEST(BrandImages, UseTheExtendedLayoutWithLosslessAlpha) {
    const AssetTable table = make_embedded_asset_table();
    const struct {
        const char* key;
        uint32_t width, height;
    } images[] = {{"/marka/norvel-simge-256.webp", 256, 256},
                  {"/marka/norvel-yazi-koyu-zemin.webp", 503, 120}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.key);
        const auto file = table.find_asset(image.key);
        ASSERT_TRUE(file);
        const auto chunks = webp_chunks(*file);
        // Exactly three chunks must appear, in the order VP8X, ALPH, "VP8 ".
        ASSERT_EQ(chunks.size(), 3u);
        ASSERT_EQ(chunks[0].fourcc, "VP8X");
        ASSERT_EQ(chunks[1].fourcc, "ALPH");
        ASSERT_EQ(chunks[2].fourcc, "VP8 ");

        // VP8X: only the alpha flag; canvas size minus one in 24 bits each.
        const Bytes& vp8x = chunks[0].data;
        ASSERT_EQ(vp8x.size(), 10u);
        EXPECT_EQ(vp8x[0], 0x10);
        // Sizes are stored minus one, so a stored 255 gives a width of 256.
        EXPECT_EQ(le(vp8x, 4, 3) + 1, image.width);
        EXPECT_EQ(le(vp8x, 7, 3) + 1, image.height);

        // ALPH: no pre-processing, no filtering, lossless compression.
        ASSERT_FALSE(chunks[1].data.empty());
        EXPECT_EQ(chunks[1].data[0], 0x01);

        // "VP8 ": a key frame at the full canvas size.
        const Bytes& vp8 = chunks[2].data;
        ASSERT_GE(vp8.size(), 10u);
        EXPECT_EQ(vp8[0] & 1, 0) << "key frame";
        // These three fixed bytes follow the 3-byte frame tag and must match before the sizes are
        // read.
        EXPECT_EQ(vp8[3], 0x9D);
        EXPECT_EQ(vp8[4], 0x01);
        EXPECT_EQ(vp8[5], 0x2A);
        // Only the low 14 bits of each 16-bit field hold the size; the mask drops the top two
        // bits.
        EXPECT_EQ(le(vp8, 6, 2) & 0x3FFF, image.width);
        EXPECT_EQ(le(vp8, 8, 2) & 0x3FFF, image.height);
    }
}

}  // namespace
