#pragma once
// The default window icon: the image of the program's icon (an .ico file) that
// suits a large icon of the system's size, as straight RGBA.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/geometry.h"

// A metric of 0 or less stands for 32, each dimension apart. Nothing when the
// file is malformed or the suitable image is not a 32-bit bitmap.
std::optional<platform::Image> load_default_window_icon(std::span<const uint8_t> ico,
                                                        int metric_width, int metric_height);
