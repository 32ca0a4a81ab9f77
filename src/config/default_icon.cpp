/*
 * Picks one image from an in-memory .ico file and turns it into straight RGBA for the default
 * window icon. read_directory validates the header and the bounds of every directory entry, and
 * choose_entry ranks those entries against the wanted size. decode_bitmap converts the chosen
 * 32-bit bitmap into top-down RGBA, using the mask when no pixel carries alpha. scale_nearest then
 * resizes it to exactly the wanted size. A failure at any step yields nothing.
 */
#include "config/default_icon.h"

#include <cstddef>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Little-endian reads; the callers check the bounds first.
uint16_t read_u16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t read_u32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

struct DirectoryEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bit_count = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Reads the six-byte header and the 16-byte entries. The header's first two fields must be 0 and
// 1, and a file with no entries fails. For example, three entries need at least 6 + 3 × 16 = 54
// bytes.
std::optional<std::vector<DirectoryEntry>> read_directory(std::span<const uint8_t> ico) {
    constexpr size_t kHeader = 6;
    constexpr size_t kEntry = 16;
    if (ico.size() < kHeader || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1) return std::nullopt;
    const size_t count = read_u16(ico, 4);
    if (count == 0 || ico.size() < kHeader + count * kEntry) return std::nullopt;

    std::vector<DirectoryEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kHeader + i * kEntry;
        DirectoryEntry e;
        e.width = ico[at] == 0 ? 256U : ico[at];  // 0 stands for 256
        e.height = ico[at + 1] == 0 ? 256U : ico[at + 1];
        e.bit_count = read_u16(ico, at + 6);
        e.size = read_u32(ico, at + 8);
        e.offset = read_u32(ico, at + 12);
        // The sum is taken in 64 bits so a large offset cannot wrap past the file size; every
        // accepted entry's image lies wholly inside the file.
        if (static_cast<uint64_t>(e.offset) + e.size > ico.size()) return std::nullopt;
        entries.push_back(e);
    }
    return entries;
}

// The exact size, else the nearest larger, else the largest; among images of
// one size the deeper colour wins, then the first.
const DirectoryEntry& choose_entry(const std::vector<DirectoryEntry>& entries, uint32_t width,
                                   uint32_t height) {
    // For example, wanting 48×48 from 16, 32, 64 and 256 picks 64, the smallest in group 1.
    // Wanting 300×300 puts every entry in group 2, where max minus area ranks 256 first.
    auto area = [](const DirectoryEntry& e) { return static_cast<uint64_t>(e.width) * e.height; };
    auto rank = [&](const DirectoryEntry& e) {
        // Lower is better: 0 exact, 1 larger, 2 smaller; then by area (nearest
        // larger, or the largest of the smaller ones).
        const bool exact = e.width == width && e.height == height;
        // Both sides must reach the wanted size, so a 64×16 image counts as smaller when 32×32 is
        // wanted.
        const bool larger = e.width >= width && e.height >= height;
        const int group = exact ? 0 : larger ? 1 : 2;
        const uint64_t by_area =
            group == 2 ? std::numeric_limits<uint64_t>::max() - area(e) : area(e);
        return std::tuple{group, by_area, -static_cast<int>(e.bit_count)};
    };
    const DirectoryEntry* best = &entries.front();
    for (const DirectoryEntry& e : entries) {
        // The strict comparison keeps the earlier entry on a full tie.
        if (rank(e) < rank(*best)) best = &e;
    }
    return *best;
}

// A 32-bit BI_RGB device-independent bitmap as it sits in an .ico: header,
// colour table (if any), BGRA rows bottom-up, then the 1-bit AND mask.
std::optional<platform::Image> decode_bitmap(std::span<const uint8_t> dib) {
    constexpr size_t kMinHeader = 40;
    if (dib.size() < kMinHeader) return std::nullopt;
    const uint32_t header_size = read_u32(dib, 0);
    const auto width = static_cast<int32_t>(read_u32(dib, 4));
    const auto both_heights = static_cast<int32_t>(read_u32(dib, 8));  // colour + mask
    const uint16_t bit_count = read_u16(dib, 14);
    const uint32_t compression = read_u32(dib, 16);
    const uint32_t colours_used = read_u32(dib, 32);
    // The header must fit inside the data; the colour rows begin after it and after a colour table
    // of colours_used four-byte entries.
    if (header_size < kMinHeader || header_size > dib.size()) return std::nullopt;
    // The stored height must be even because it is halved into the image height below.
    if (width <= 0 || both_heights <= 0 || both_heights % 2 != 0) return std::nullopt;
    if (bit_count != 32 || compression != 0) return std::nullopt;

    const uint64_t w = static_cast<uint32_t>(width);
    // For example, a 32×32 image stored with height 64 gives 4096 colour bytes and a mask stride
    // of (32 + 31) / 32 × 4 = 4 bytes per row.
    const uint64_t h = static_cast<uint32_t>(both_heights / 2);
    const uint64_t pixels_at = header_size + static_cast<uint64_t>(colours_used) * 4;
    const uint64_t colour_bytes = w * h * 4;
    const uint64_t mask_stride = (w + 31) / 32 * 4;
    const uint64_t mask_at = pixels_at + colour_bytes;
    // This one check covers the colour bytes and the whole mask, so every read below stays in
    // range.
    if (mask_at + mask_stride * h > dib.size()) return std::nullopt;

    platform::Image image;
    image.width = static_cast<uint32_t>(w);
    image.height = static_cast<uint32_t>(h);
    image.rgba.resize(static_cast<size_t>(colour_bytes));
    bool any_alpha = false;
    for (uint64_t y = 0; y < h; ++y) {
        const uint64_t row = h - 1 - y;  // stored bottom-up
        for (uint64_t x = 0; x < w; ++x) {
            const size_t from = static_cast<size_t>(pixels_at + (row * w + x) * 4);
            const size_t to = static_cast<size_t>((y * w + x) * 4);
            // Blue and red are swapped to give RGBA order.
            image.rgba[to + 0] = dib[from + 2];
            image.rgba[to + 1] = dib[from + 1];
            image.rgba[to + 2] = dib[from + 0];
            image.rgba[to + 3] = dib[from + 3];
            any_alpha = any_alpha || dib[from + 3] != 0;
        }
    }
    // An image drawn without alpha relies on its mask: a set bit is transparent.
    if (!any_alpha) {
        for (uint64_t y = 0; y < h; ++y) {
            const uint64_t row = h - 1 - y;
            for (uint64_t x = 0; x < w; ++x) {
                // Mask bits run from the most significant bit within each byte, and the mask rows
                // are bottom-up like the colours.
                const uint8_t bits = dib[static_cast<size_t>(mask_at + row * mask_stride + x / 8)];
                const bool transparent = (bits >> (7 - x % 8)) & 1U;
                image.rgba[static_cast<size_t>((y * w + x) * 4 + 3)] = transparent ? 0 : 255;
            }
        }
    }
    return image;
}

std::optional<platform::Image> scale_nearest(platform::Image source, uint32_t width,
                                             uint32_t height) {
    // An image that already has the wanted size is returned unchanged.
    if (source.width == width && source.height == height) return source;
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    // Sizes whose byte count would overflow size_t are refused.
    if (pixels > std::numeric_limits<size_t>::max() / 4) return std::nullopt;
    platform::Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(pixels * 4));
    for (uint64_t y = 0; y < height; ++y) {
        // Rows are picked by integer scaling; for example, shrinking 48 rows to 32 maps row 31 to
        // 31 × 48 / 32 = 46.
        const uint64_t sy = y * source.height / height;
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t sx = x * source.width / width;
            const size_t from = static_cast<size_t>((sy * source.width + sx) * 4);
            const size_t to = static_cast<size_t>((y * width + x) * 4);
            for (size_t c = 0; c < 4; ++c) out.rgba[to + c] = source.rgba[from + c];
        }
    }
    return out;
}

}  // namespace

std::optional<platform::Image> load_default_window_icon(std::span<const uint8_t> ico,
                                                        int metric_width, int metric_height) {
    // Each non-positive metric falls back to 32 independently of the other.
    const auto width = static_cast<uint32_t>(metric_width > 0 ? metric_width : 32);
    const auto height = static_cast<uint32_t>(metric_height > 0 ? metric_height : 32);

    const auto entries = read_directory(ico);
    if (!entries) return std::nullopt;
    const DirectoryEntry& entry = choose_entry(*entries, width, height);
    // PNG-compressed images are not decoded here.
    auto image = decode_bitmap(ico.subspan(entry.offset, entry.size));
    if (!image) return std::nullopt;
    return scale_nearest(std::move(*image), width, height);
}
