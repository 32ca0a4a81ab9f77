/*
 * Tests load_default_window_icon against the embedded program icon and against .ico files that the
 * test builds byte by byte. put16 and put32 write little-endian integers. Dib serialises one image
 * as a 40-byte BITMAPINFOHEADER, bottom-up BGRA rows and a 1-bit AND mask. make_ico places such
 * images after a 6-byte header and one 16-byte directory entry per image. The tests cover which
 * image is chosen for a requested size, how pixels are converted and scaled, alpha taken from the
 * mask, refusal of other formats, and rejection of malformed, cut or randomly corrupted files.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "config/default_icon.h"
#include "embedded_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

// Low byte first, then the next byte; anything above bit 15 is dropped, so 0x1234 becomes 34 12.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Two halves, low half first, so 40 becomes 28 00 00 00.
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One image of an .ico: a BITMAPINFOHEADER, BGRA rows bottom-up, the AND mask.
struct Dib {
    uint32_t width = 2;
    uint32_t height = 2;
    uint16_t bit_count = 32;
    uint32_t compression = 0;
    std::vector<Rgba> pixels;  // RGBA, top-down
    std::vector<bool> mask;    // top-down; true = transparent

    // The header fields follow BITMAPINFOHEADER order: size 40, width, height, planes 1, bit
    // count, compression, then five zero 32-bit fields. That is 4+4+4+2+2+4+20 = 40 bytes.
    Bytes bytes() const {
        Bytes b;
        put32(b, 40);
        put32(b, width);
        // An .ico image stores the colour rows and the mask rows under one height, so a 2x2 image
        // writes 4. The "odd combined height" case relies on this doubling.
        put32(b, height * 2);
        put16(b, 1);
        put16(b, bit_count);
        put32(b, compression);
        for (int i = 0; i < 5; ++i) put32(b, 0);
        // `y-- > 0` runs y from height-1 down to 0 without unsigned wrap-around, so the last
        // top-down row is written first.
        for (uint32_t y = height; y-- > 0;) {
            for (uint32_t x = 0; x < width; ++x) {
                // With no pixels given, every pixel is written as all zero.
                const Rgba p = pixels.empty() ? Rgba{} : pixels[y * width + x];
                // RGBA is stored as B, G, R, A. 32-bit rows need no padding.
                b.insert(b.end(), {p[2], p[1], p[0], p[3]});
            }
        }
        // Mask rows are padded to a multiple of 32 bits. Width 3 gives (3+31)/32*4 = 4 bytes, and
        // width 48 gives 8 bytes.
        const uint32_t stride = (width + 31) / 32 * 4;
        for (uint32_t y = height; y-- > 0;) {
            Bytes row(stride, 0);
            for (uint32_t x = 0; x < width; ++x) {
                // A set bit marks a transparent pixel, most significant bit first: x=0 sets 0x80
                // in byte 0, and x=9 sets 0x40 in byte 1. An empty mask leaves every byte zero.
                if (!mask.empty() && mask[y * width + x])
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
            b.insert(b.end(), row.begin(), row.end());
        }
        return b;
    }
};

// A square of one colour with an empty mask, so all mask bits stay clear (opaque).
Dib solid(uint32_t size, Rgba colour) {
    Dib d;
    d.width = d.height = size;
    d.pixels.assign(size * size, colour);
    return d;
}

// The header holds reserved 0, type 1 and the image count. Image data starts right after the
// directory: for three images that is 6+3*16 = 54. `sizes` must have at least as many entries as
// `images`.
Bytes make_ico(const std::vector<Bytes>& images, const std::vector<uint32_t>& sizes) {
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<uint32_t>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // Width and height share one byte each, so 256 & 0xFF writes 0, the way .ico encodes 256.
        b.push_back(static_cast<uint8_t>(sizes[i] & 0xFF));
        b.push_back(static_cast<uint8_t>(sizes[i] & 0xFF));
        b.push_back(0);
        b.push_back(0);
        // Planes 1 and 32 bits per pixel are claimed for every entry, whatever the image itself
        // says.
        put16(b, 1);
        put16(b, 32);
        put32(b, static_cast<uint32_t>(images[i].size()));
        put32(b, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
    return b;
}

// Pixels are row-major, 4 bytes each. At width 4, (1,1) starts at (4+1)*4 = 20.
Rgba pixel(const platform::Image& image, uint32_t x, uint32_t y) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

constexpr Rgba kRed{200, 10, 10, 255};
constexpr Rgba kGreen{10, 200, 10, 255};
constexpr Rgba kBlue{10, 10, 200, 255};

// The embedded bytes must equal icons/icon.ico in the source tree. Each of the six entries is then
// read by hand: its size byte, where 0 means 256, its bit count at bytes 6-7, and its
// little-endian offset at bytes 12-15.
TEST(DefaultIcon, ProgramIconIsSixThirtyTwoBitImages) {
    const auto ico = embedded::window_icon_ico();
    std::ifstream in(std::string(NORVEL_SOURCE_DIR) + "/icons/icon.ico", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(std::equal(ico.begin(), ico.end(), file.begin(), file.end()));

    // The test needs room for the header and six entries before reading any of them.
    ASSERT_GE(ico.size(), 6u + 6 * 16);
    EXPECT_EQ(ico[4] | ico[5] << 8, 6);
    const uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
    for (size_t i = 0; i < 6; ++i) {
        const uint8_t* entry = ico.data() + 6 + 16 * i;
        EXPECT_EQ(entry[0] == 0 ? 256u : entry[0], sizes[i]);
        EXPECT_EQ(entry[6] | entry[7] << 8, 32);
        const uint32_t offset =
            entry[12] | entry[13] << 8 | entry[14] << 16 | static_cast<uint32_t>(entry[15]) << 24;
        ASSERT_LT(offset + 16u, ico.size());
        // Offset+14 is the bit-count field of the image's own header, after size, width, height
        // and planes.
        EXPECT_EQ(ico[offset + 14], 32) << "image " << i << " is a 32-bit bitmap";
    }
}

TEST(DefaultIcon, LoadsTheProgramIconAtEveryMetric) {
    // A zero or negative side is asked for as 32, and only that side changes: {0,48} gives 32x48
    // and {48,-5} gives 48x32. A size with no image of its own, such as 40, is still delivered at
    // exactly that size.
    const struct {
        int width, height;
        uint32_t expect_width, expect_height;
    } cases[] = {{32, 32, 32, 32}, {0, 0, 32, 32},   {-1, -1, 32, 32},     {0, 48, 32, 48},
                 {48, -5, 48, 32}, {16, 16, 16, 16}, {256, 256, 256, 256}, {40, 40, 40, 40}};
    for (const auto& c : cases) {
        const auto icon = load_default_window_icon(embedded::window_icon_ico(), c.width, c.height);
        ASSERT_TRUE(icon) << c.width << "x" << c.height;
        EXPECT_EQ(icon->width, c.expect_width);
        EXPECT_EQ(icon->height, c.expect_height);
        EXPECT_EQ(icon->rgba.size(), size_t{c.expect_width} * c.expect_height * 4);
    }

    // The mark is drawn on a transparent ground: corners are clear and the
    // left stroke of the "N" is opaque amber.
    const auto icon = load_default_window_icon(embedded::window_icon_ico(), 32, 32);
    ASSERT_TRUE(icon);
    // The corners must be fully transparent. The sample at (9,16) must be nearly opaque, with red
    // above 200 and more than 80 above blue.
    EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
    EXPECT_EQ(pixel(*icon, 31, 31)[3], 0);
    const Rgba stroke = pixel(*icon, 9, 16);
    EXPECT_GT(stroke[3], 200);
    EXPECT_GT(stroke[0], 200);
    EXPECT_GT(stroke[0], stroke[2] + 80);
}

TEST(DefaultIcon, ChoosesExactThenNearestLargerThenLargest) {
    // The images are stored out of size order (48, 16, 32), so the choice cannot depend on their
    // position in the file.
    const Bytes ico =
        make_ico({solid(48, kBlue).bytes(), solid(16, kRed).bytes(), solid(32, kGreen).bytes()},
                 {48, 16, 32});
    const struct {
        int width, height;
        Rgba colour;
    } cases[] = {{16, 16, kRed},    {32, 32, kGreen}, {48, 48, kBlue}, {0, 0, kGreen},
                 {8, 8, kRed},      {20, 20, kGreen}, {33, 33, kBlue}, {20, 40, kBlue},
                 {100, 100, kBlue}, {100, 8, kBlue}};
    for (const auto& c : cases) {
        const auto icon = load_default_window_icon(ico, c.width, c.height);
        ASSERT_TRUE(icon) << c.width << "x" << c.height;
        // Both the first and the last pixel are checked, so a scaled result must be filled with
        // the chosen colour throughout.
        EXPECT_EQ(pixel(*icon, 0, 0), c.colour) << c.width << "x" << c.height;
        EXPECT_EQ(pixel(*icon, icon->width - 1, icon->height - 1), c.colour)
            << c.width << "x" << c.height;
    }
}

TEST(DefaultIcon, ConvertsBottomUpBgraToTopDownRgbaAndScalesNearest) {
    Dib d;  // 2 x 2
    d.pixels = {{1, 2, 3, 255}, {4, 5, 6, 128}, {7, 8, 9, 64}, {10, 11, 12, 1}};
    // At least one alpha byte is non-zero, which is what makes the mask count as ignored here.
    d.mask = {true, true, true, true};  // ignored: the image has its own alpha
    const Bytes ico = make_ico({d.bytes()}, {2});

    const auto same = load_default_window_icon(ico, 2, 2);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 64, 10, 11, 12, 1}));

    // Scaling 2x2 to 4x4 by nearest neighbour maps each source pixel to a 2x2 block. (2,1) comes
    // from source (1,0), and (1,2) from source (0,1).
    const auto scaled = load_default_window_icon(ico, 4, 4);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(pixel(*scaled, 0, 0), (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(pixel(*scaled, 1, 1), (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(pixel(*scaled, 2, 1), (Rgba{4, 5, 6, 128}));
    EXPECT_EQ(pixel(*scaled, 1, 2), (Rgba{7, 8, 9, 64}));
    EXPECT_EQ(pixel(*scaled, 3, 3), (Rgba{10, 11, 12, 1}));
}

// Every alpha byte is zero, so the mask supplies alpha: transparent gives 0 and opaque gives 255,
// while the colour bytes are kept.
TEST(DefaultIcon, ImageWithoutAlphaTakesItFromTheMask) {
    Dib d;
    d.width = 3;
    d.height = 2;
    d.pixels = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}, {6, 6, 6, 0}};
    d.mask = {true, false, false, false, false, true};
    const auto icon = load_default_window_icon(make_ico({d.bytes()}, {3}), 3, 2);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->rgba, (Bytes{1, 1, 1, 0,   2, 2, 2, 255, 3, 3, 3, 255,
                                 4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 0}));
}

// The refused inputs are a 1-bit image, an image with compression 3, and bytes that begin with the
// PNG signature padded to 200.
TEST(DefaultIcon, RefusesWhatIsNotAThirtyTwoBitBitmap) {
    Dib mono = solid(32, kRed);
    mono.bit_count = 1;
    Dib fields = solid(32, kRed);
    fields.compression = 3;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(200, 0);
    for (const Bytes& image : {mono.bytes(), fields.bytes(), png}) {
        EXPECT_FALSE(load_default_window_icon(make_ico({image}, {32}), 32, 32));
    }
    // The suitable image decides; a better one elsewhere is not tried instead.
    EXPECT_FALSE(load_default_window_icon(
        make_ico({solid(16, kRed).bytes(), mono.bytes()}, {16, 32}), 32, 32));
}

TEST(DefaultIcon, MalformedFilesYieldNothing) {
    const Bytes good = make_ico({solid(4, kRed).bytes()}, {4});
    ASSERT_TRUE(load_default_window_icon(good, 4, 4));

    // Returns a copy of the good file with bytes overwritten starting at `at`.
    const auto patched = [&](size_t at, std::initializer_list<uint8_t> values) {
        Bytes b = good;
        std::copy(values.begin(), values.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The image header starts at offset 22, after the 6-byte header and one entry. Width is at +4,
    // height at +8, and the colours-used field at +32.
    const size_t dib = 6 + 16;
    const struct {
        const char* what;
        Bytes ico;
    } cases[] = {
        {"empty", {}},
        {"reserved field", patched(0, {1, 0})},
        {"a cursor", patched(2, {2, 0})},
        {"no images", patched(4, {0, 0})},
        {"more entries than the file holds", patched(4, {2, 0})},
        {"image runs past the end", patched(6 + 8, {0xFF, 0xFF, 0, 0})},
        {"image offset past the end", patched(6 + 12, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"header size below 40", patched(dib, {12, 0, 0, 0})},
        {"header size beyond the image", patched(dib, {0xFF, 0xFF, 0, 0})},
        {"zero width", patched(dib + 4, {0, 0, 0, 0})},
        {"negative width", patched(dib + 4, {0xFC, 0xFF, 0xFF, 0xFF})},
        {"negative height", patched(dib + 8, {0xF8, 0xFF, 0xFF, 0xFF})},
        {"odd combined height", patched(dib + 8, {7, 0, 0, 0})},
        {"pixels beyond the image", patched(dib + 4, {0, 1, 0, 0})},
        {"colour table beyond the image", patched(dib + 32, {0, 0, 0, 0x40})},
    };
    for (const auto& c : cases) EXPECT_FALSE(load_default_window_icon(c.ico, 4, 4)) << c.what;

    // Cut anywhere, the file is refused.
    for (size_t length = 0; length < good.size(); ++length) {
        // Every prefix shorter than the whole file is tried, including the empty one.
        EXPECT_FALSE(load_default_window_icon(std::span(good).first(length), 4, 4))
            << "cut at " << length;
    }
}

TEST(DefaultIcon, SurvivesRandomCorruption) {
    const Bytes good = make_ico({solid(16, kRed).bytes(), solid(8, kGreen).bytes()}, {16, 8});
    // A fixed seed makes every run corrupt the same bytes.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        Bytes ico = good;
        // Each round changes 1 to 4 bytes.
        const int flips = 1 + round % 4;
        for (int i = 0; i < flips; ++i) {
            // Mostly hit the headers, where a bad value could send a read astray.
            const size_t limit = round % 2 ? 6 + 32 + 40 : ico.size();
            // On odd rounds only the first 78 bytes are hit: the 6-byte header, two 16-byte
            // entries and the first 40-byte image header.
            ico[random() % limit] = static_cast<uint8_t>(random());
        }
        // Every fifth round also cuts the file to a random shorter length.
        if (round % 5 == 0) ico.resize(random() % ico.size());
        const auto icon = load_default_window_icon(ico, 16, 16);
        // A damaged file may still load, but anything returned must be exactly the requested
        // 16x16.
        if (icon) {
            EXPECT_EQ(icon->width, 16u);
            EXPECT_EQ(icon->height, 16u);
            EXPECT_EQ(icon->rgba.size(), 16u * 16 * 4);
        }
    }
}

}  // namespace
