#pragma once
// Window geometry in physical (device) pixels, and images.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PhysicalPosition {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;  // the whole monitor, not its work area
    PhysicalSize size;
    double scale_factor = 1.0;
};

// An opaque colour, 8 bits a channel.
struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// Straight (non-premultiplied) RGBA, rows top to bottom.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace platform
