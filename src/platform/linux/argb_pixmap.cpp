/*
 * Converts straight RGBA bytes to A, R, G, B per pixel, and returns an empty buffer when the size
 * does not match.
 */
#include "platform/linux/argb_pixmap.h"

namespace platform {

std::vector<uint8_t> argb32_network_order(const Image& image) {
    // The product is taken in size_t rather than in the type of width.
    const size_t pixels = size_t{image.width} * image.height;
    if (image.rgba.size() != pixels * 4) return {};
    std::vector<uint8_t> out(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* in = &image.rgba[i * 4];
        uint8_t* px = &out[i * 4];
        // Alpha moves to the front, so input (r, g, b, a) becomes (a, r, g, b).
        px[0] = in[3];
        px[1] = in[0];
        px[2] = in[1];
        px[3] = in[2];
    }
    return out;
}

}  // namespace platform
