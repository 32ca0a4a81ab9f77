#pragma once
// Icon pixels as the freedesktop tray protocol carries them.

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace platform {

// ARGB32 in network byte order (A, R, G, B per pixel), rows top to bottom,
// from straight RGBA. An image whose buffer does not hold width x height
// pixels gives nothing.
std::vector<uint8_t> argb32_network_order(const Image& image);

}  // namespace platform
