/*
 * Checks the asset table that serves built web files from Brotli streams embedded in the program,
 * along with the helpers that turn request paths into table keys and pick a MIME type. Fixtures
 * build one of two kinds of table. The embedded table's decoded output is compared with the files
 * on disk, and its stored streams are checked bit by bit. One-entry tables hold hand-made or
 * freshly compressed streams, so decoding of long, cut and corrupt input can be driven directly.
 * Exact-key lookup, path resolution with its fallbacks, candidate key order and content-first type
 * detection are each checked against fixed case tables.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "embedded_files.h"

namespace {

using platform::Bytes;

const char* const kIcon = "/marka/norvel-simge-256.webp";
const char* const kWord = "/marka/norvel-yazi-koyu-zemin.webp";

// A file that cannot be opened is reported as a non-fatal failure and yields empty bytes, so the
// comparison that follows fails as well and the test keeps running.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes source_file(const std::string& relative) {
    return read_file(std::string(NORVEL_SOURCE_DIR) + "/" + relative);
}
// The embedded page is compared with the index.html generated under the build directory, not with
// any file in the source tree.
Bytes configured_page() {
    return read_file(std::string(NORVEL_BINARY_DIR) + "/generated/dist/index.html");
}

Bytes compress(const Bytes& data) {
    // The maximum size is only an upper bound. size goes in as the room in out and comes back as
    // the bytes actually written, which the resize keeps. Quality 9 with a 22-bit window gives a
    // header carrying WBITS 22, like the embedded streams.
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    Bytes out(size);
    EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, data.size(), data.data(), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

// Text that fills several 4096-byte working buffers both ways.
Bytes sample_text(size_t size) {
    Bytes out;
    uint32_t state = 12345;
    while (out.size() < size) {
        // A fixed seed and a linear congruential step give the same text on every run. Bits 16 and
        // up, taken mod 26, give lowercase letters. Near-uniform letters carry about 4.7 bits
        // each, so 20000 of them still compress to well over 4096 bytes, as OwnTable's first test
        // asserts.
        state = state * 1103515245U + 12345U;
        out.push_back(static_cast<uint8_t>('a' + (state >> 16) % 26));
    }
    return out;
}

class EmbeddedTable : public ::testing::Test {
protected:
    // Each test gets its own table, so nothing decoded in one test can carry over to another.
    AssetTable table = make_embedded_asset_table();
};

TEST_F(EmbeddedTable, ServesTheFilesAsBuilt) {
    const auto page = table.find_asset("/index.html");
    ASSERT_TRUE(page);
    // The images below are compared with their copies under dist in the source tree.
    EXPECT_EQ(*page, configured_page());

    const struct {
        const char* key;
        const char* file;
    } images[] = {{kIcon, "dist/marka/norvel-simge-256.webp"},
                  {kWord, "dist/marka/norvel-yazi-koyu-zemin.webp"}};
    for (const auto& image : images) {
        const auto bytes = table.find_asset(image.key);
        ASSERT_TRUE(bytes) << image.key;
        EXPECT_EQ(*bytes, source_file(image.file)) << image.key;
    }
    // Nothing is cached: a second lookup decodes again to the same bytes.
    EXPECT_EQ(table.find_asset("/index.html"), page);
}

TEST_F(EmbeddedTable, ListsStoredStreamsInTableOrder) {
    // The order is the table's own and is not sorted: the icon key sorts after /index.html yet is
    // listed first.
    const auto listed = table.list_assets();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].first, kIcon);
    EXPECT_EQ(listed[1].first, "/index.html");
    EXPECT_EQ(listed[2].first, kWord);

    const auto files = embedded::dist_files();
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].key, listed[i].first);
        // Equal data pointers show that list_assets hands out views of the embedded storage itself
        // rather than copies of the streams.
        EXPECT_EQ(static_cast<const void*>(files[i].stored.data()),
                  static_cast<const void*>(listed[i].second.data()));
        EXPECT_EQ(files[i].stored.size(), listed[i].second.size());
    }
}

TEST_F(EmbeddedTable, ImagesAreOneUncompressedMetaBlockAndAnEmptyLastOne) {
    for (const auto& [key, stored] : table.list_assets()) {
        if (key == "/index.html") continue;
        // Keys begin with a slash, so prefixing dist gives the file's path under dist in the
        // source tree.
        const Bytes file = source_file("dist" + key);
        // Below 65536 bytes, MLEN-1 fits the 16 bits that MNIBBLES 4 allows, so one uncompressed
        // meta-block holds the whole file. The stream is then 3 header bytes, the raw file and 1
        // closing byte, hence size + 4.
        ASSERT_LT(file.size(), 65536u) << key;
        ASSERT_EQ(stored.size(), file.size() + 4) << key;
        // WBITS 22 (1011), ISLAST 0, MNIBBLES 4 (00), MLEN-1 in 16 bits, ISUNCOMPRESSED 1.
        const uint32_t header = 0x0BU | (static_cast<uint32_t>(file.size() - 1) << 7) | (1U << 23);
        const auto* bytes = reinterpret_cast<const uint8_t*>(stored.data());
        EXPECT_EQ(bytes[0], header & 0xFF) << key;
        EXPECT_EQ(bytes[1], (header >> 8) & 0xFF) << key;
        EXPECT_EQ(bytes[2], (header >> 16) & 0xFF) << key;
        // After 24 header bits the stream is byte-aligned, so the raw file starts exactly at the
        // fourth byte.
        EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes + 3)) << key;
        EXPECT_EQ(bytes[stored.size() - 1], 0x03) << key;  // ISLAST, ISLASTEMPTY
    }
}

TEST_F(EmbeddedTable, PageIsOneCompressedLastMetaBlock) {
    const auto listed = table.list_assets();
    // Index 1 is /index.html, by the table order checked in ListsStoredStreamsInTableOrder.
    const std::string_view stored = listed[1].second;
    ASSERT_FALSE(stored.empty());
    const auto first = static_cast<uint8_t>(stored[0]);
    EXPECT_EQ(first & 0x0F, 0x0B);  // WBITS 22
    // Bits 4 and 5 are ISLAST and ISLASTEMPTY. A single last meta-block that is not empty makes
    // the page one compressed block, unlike the images' raw block followed by an empty end.
    EXPECT_EQ(first & 0x30, 0x10);  // ISLAST set, ISLASTEMPTY clear
    // A raw stored page would be larger than the page itself, so being under half its size shows
    // it really was compressed.
    EXPECT_LT(stored.size(), configured_page().size() / 2);
}

TEST_F(EmbeddedTable, KeysAreExact) {
    // find_asset does no normalising, so any change of case, an extra or missing slash, or a
    // trailing space misses. resolve_asset below accepts several of these forms.
    for (const char* key :
         {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/", "", "/", "/index",
          "marka/norvel-simge-256.webp", "/marka/norvel-simge-256.webp/", "/marka/",
          "/marka/NORVEL-SIMGE-256.WEBP", "//index.html", "/index.html "}) {
        EXPECT_FALSE(table.find_asset(key)) << '"' << key << '"';
    }
}

TEST_F(EmbeddedTable, HasNoContentSecurityHashes) {
    // The embedded table carries neither per-page nor global hashes, and prepare_assets must leave
    // lookups working.
    EXPECT_TRUE(table.asset_hashes("/index.html").empty());
    table.prepare_assets();
    EXPECT_TRUE(table.find_asset("/index.html"));
}

TEST(AssetTable, HashesArePageOnesThenGlobalOnes) {
    AssetHashes hashes;
    hashes.per_page["/index.html"] = {"'sha256-page'"};
    hashes.global = {"'sha256-a'", "'sha256-b'"};
    // An empty asset list is enough here, because hashes are looked up by path alone. A path with
    // no page entry still gets the global list.
    const AssetTable table({}, hashes);
    EXPECT_EQ(table.asset_hashes("/index.html"),
              (std::vector<std::string>{"'sha256-page'", "'sha256-a'", "'sha256-b'"}));
    EXPECT_EQ(table.asset_hashes("/other.html"),
              (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
}

class OwnTable : public ::testing::Test {
protected:
    const Bytes text = sample_text(20000);
    const Bytes stream = compress(text);

    // Each lookup builds a fresh one-entry table under /f, so every stream is decoded from
    // scratch.
    std::optional<Bytes> lookup(const Bytes& stored) const {
        const AssetTable table({{"/f", stored}});
        return table.find_asset("/f");
    }
};

TEST_F(OwnTable, DecodesStreamsLongerThanTheWorkingBuffers) {
    ASSERT_GT(stream.size(), 4096u);  // more than one input buffer
    EXPECT_EQ(lookup(stream), text);
}

TEST_F(OwnTable, CutStreamYieldsNothing) {
    for (size_t length :
         {size_t{0}, size_t{1}, size_t{4096}, stream.size() / 2, stream.size() - 1}) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(lookup(cut)) << "cut at " << length;
    }
    // An image stream without its empty last meta-block.
    const auto listed = make_embedded_asset_table().list_assets();
    const auto* image = reinterpret_cast<const uint8_t*>(listed[0].second.data());
    // Dropping the final 0x03 removes the ISLAST bit: the raw block is complete, but no last
    // meta-block follows it.
    EXPECT_FALSE(lookup(Bytes(image, image + listed[0].second.size() - 1)));
}

TEST_F(OwnTable, CorruptStreamYieldsNothing) {
    Bytes bad_window = stream;
    bad_window[0] = 0x11;  // WBITS code 1-000-001: not a valid window size
    EXPECT_FALSE(lookup(bad_window));

    // An uncompressed meta-block of "abc" whose end has non-zero padding bits.
    const Bytes good = {0x0B, 0x01, 0x80, 'a', 'b', 'c', 0x03};
    // This uses the images' layout. Header 0x0B 0x01 0x80 declares three raw bytes, and 0x03 sets
    // ISLAST and ISLASTEMPTY with the remaining six bits zero.
    EXPECT_EQ(lookup(good), (Bytes{'a', 'b', 'c'}));
    Bytes bad_padding = good;
    // 0x07 keeps ISLAST and ISLASTEMPTY but sets the first padding bit, which must make the whole
    // stream fail.
    bad_padding.back() = 0x07;
    EXPECT_FALSE(lookup(bad_padding));

    Bytes garbage(64, 0xFF);
    EXPECT_FALSE(lookup(garbage));
}

TEST(AssetResolve, AnswersEveryPathOfTheLocalOrigin) {
    const AssetTable table = make_embedded_asset_table();
    const auto page = table.find_asset("/index.html");
    const auto icon = table.find_asset(kIcon);
    ASSERT_TRUE(page && icon);

    // resolve_asset strips repeated and trailing slashes, adds a missing leading one, and decodes
    // percent escapes in either hex case, including an escaped slash. Paths that name no asset,
    // such as /app, /marka or one holding a decoded NUL, fall back to /index.html.
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/app", "/index.html"},
        {"/app/", "/index.html"},
        {"/marka", "/index.html"},
        {"/a%00b", "/index.html"},
        {"/marka/norvel-simge-256.webp", kIcon},
        {"marka/norvel-simge-256.webp", kIcon},
        {"//marka/norvel-simge-256.webp", kIcon},
        {"/marka/norvel-simge-256.webp/", kIcon},
        {"/marka/norvel%2Dsimge%2d256.webp", kIcon},
        {"%2Fmarka%2Fnorvel-simge-256.webp", kIcon},
        {"/marka/norvel-yazi-koyu-zemin.webp", kWord},
    };
    for (const auto& c : cases) {
        const auto found = platform::resolve_asset(table, c.path);
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->first, c.key) << c.path;
        // The returned bytes must equal a direct find_asset of the chosen key, so resolving adds
        // no change of its own.
        EXPECT_EQ(found->second, *table.find_asset(c.key)) << c.path;
    }
}

TEST(AssetResolve, TriesHtmlAndIndexBeforeTheLoaderPage) {
    const Bytes docs = {0x0B, 0x01, 0x80, 'd', 'o', 'c', 0x03};
    const Bytes guide = {0x0B, 0x01, 0x80, 'g', 'u', 'i', 0x03};
    const AssetTable table({{"/docs.html", docs}, {"/guide/index.html", guide}});
    // For /docs, the order path, path.html, path/index.html finds /docs.html. /guide/ loses its
    // trailing slash and reaches /guide/index.html.
    EXPECT_EQ(platform::resolve_asset(table, "/docs")->first, "/docs.html");
    EXPECT_EQ(platform::resolve_asset(table, "/guide/")->first, "/guide/index.html");
    EXPECT_FALSE(platform::resolve_asset(table, "/missing"));  // no loader page in this table
}

TEST(AssetCandidateKeys, FormsKeysFromRequestPaths) {
    using Keys = std::vector<std::string>;
    // The root becomes /index.html itself, so its candidates are formed from that key like any
    // other path. Duplicates, including the final fallback, are kept.
    const Keys index = {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"};
    // Malformed escapes such as %zz, a lone %4 or a trailing % stay as literal text. %41%62
    // becomes Ab, and decoded dot segments like /../../etc are left as they are. The NUL case uses
    // explicit lengths because a plain literal would end at the NUL.
    const struct {
        std::string path;
        Keys keys;
    } cases[] = {
        {"/", index},
        {"", index},
        {"//", index},
        {"///", index},
        {"%2F", index},
        {"/app", {"/app", "/app.html", "/app/index.html", "/index.html"}},
        {"/app/", {"/app", "/app.html", "/app/index.html", "/index.html"}},
        {"app", {"/app", "/app.html", "/app/index.html", "/index.html"}},
        {"//app", {"/app", "/app.html", "/app/index.html", "/index.html"}},
        {"/a%20b", {"/a b", "/a b.html", "/a b/index.html", "/index.html"}},
        {"/%zz%4", {"/%zz%4", "/%zz%4.html", "/%zz%4/index.html", "/index.html"}},
        {"/100%", {"/100%", "/100%.html", "/100%/index.html", "/index.html"}},
        {"/%41%62", {"/Ab", "/Ab.html", "/Ab/index.html", "/index.html"}},
        {"/..%2F..%2Fetc",
         {"/../../etc", "/../../etc.html", "/../../etc/index.html", "/index.html"}},
        {std::string("/a%00"),
         {std::string("/a\0", 3), std::string("/a\0.html", 8), std::string("/a\0/index.html", 14),
          "/index.html"}},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::asset_candidate_keys(c.path), c.keys) << c.path;
}

TEST(AssetMimeType, ContentFirstThenExtension) {
    // Strings holding NULs are passed as string_views with explicit lengths, so the bytes after a
    // NUL are kept.
    const auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    // Content wins when it has a known signature: RIFF with WEBP is webp even as .bin, PNG and
    // JPEG magic override .txt, and HTML is found after a BOM and white space, in any case, but
    // not for <htmlx>. When content says nothing, the extension of the last path segment decides,
    // case-insensitively. A RIFF WAVE header thus falls back to .webp or to octet-stream, while
    // .xml, .exe and no extension give octet-stream.
    const struct {
        const char* key;
        Bytes content;
        const char* mime;
    } cases[] = {
        {"/x.bin", bytes(std::string_view("RIFF\x10\0\0\0WEBPVP8X", 16)), "image/webp"},
        {"/x.webp", bytes(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), "image/webp"},
        {"/x", bytes(std::string_view("RIFF\x10\0\0\0WAVEfmt ", 16)), "application/octet-stream"},
        {"/x", bytes("\x89PNG\r\n\x1A\n...."), "image/png"},
        {"/x.txt", bytes("\xFF\xD8\xFF\xE0...."), "image/jpeg"},
        {"/x", bytes("GIF89a...."), "image/gif"},
        {"/x", bytes("GIF87a...."), "image/gif"},
        {"/x", bytes(std::string_view("\0\0\1\0\1\0", 6)), "image/x-icon"},
        {"/x.txt", bytes("<!DOCTYPE html><p>"), "text/html"},
        {"/x", bytes("\xEF\xBB\xBF\n  <html lang=tr>"), "text/html"},
        {"/x", bytes("<HEAD>"), "text/html"},
        {"/x", bytes("<htmlx>"), "application/octet-stream"},
        {"/x", bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "image/svg+xml"},
        {"/x", bytes("<?xml version=\"1.0\"?>\n<svg viewBox=\"0 0 1 1\"/>"), "image/svg+xml"},
        {"/x.xml", bytes("<?xml version=\"1.0\"?><feed/>"), "application/octet-stream"},
        {"/a.html", bytes("hello"), "text/html"},
        {"/a.HTM", bytes("hello"), "text/html"},
        {"/a.js", bytes("let x"), "text/javascript"},
        {"/a.mjs", bytes("let x"), "text/javascript"},
        {"/a.css", bytes("a{}"), "text/css"},
        {"/a.json", bytes("{}"), "application/json"},
        {"/a.svg", bytes("<!-- -->"), "image/svg+xml"},
        {"/a.png", bytes(""), "image/png"},
        {"/a.jpg", bytes(""), "image/jpeg"},
        {"/a.jpeg", bytes(""), "image/jpeg"},
        {"/a.gif", bytes(""), "image/gif"},
        {"/a.ico", bytes(""), "image/x-icon"},
        {"/a.woff", bytes(""), "font/woff"},
        {"/a.woff2", bytes(""), "font/woff2"},
        {"/a.txt", bytes("plain"), "text/plain"},
        {"/a.wasm", bytes(std::string_view("\0asm", 4)), "application/wasm"},
        {"/noext", bytes("data"), "application/octet-stream"},
        {"/dir.js/file", bytes("data"), "application/octet-stream"},
        {"/a.exe", bytes("MZ"), "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::asset_mime_type(c.key, c.content), c.mime) << c.key;

    // The embedded files must get the same answers as the hand-written cases: text/html for the
    // page and image/webp for both images.
    const AssetTable table = make_embedded_asset_table();
    EXPECT_EQ(platform::asset_mime_type("/index.html", *table.find_asset("/index.html")),
              "text/html");
    EXPECT_EQ(platform::asset_mime_type(kIcon, *table.find_asset(kIcon)), "image/webp");
    EXPECT_EQ(platform::asset_mime_type(kWord, *table.find_asset(kWord)), "image/webp");
}

}  // namespace
