#pragma once
// Which graphical session a launch belongs to, as a piece of a file name, so
// that the single-instance guard keeps one instance per session rather than
// one per user.

#include <string>
#include <string_view>

#include "platform/linux/xdg_dirs.h"

namespace platform::linux_impl {

// WAYLAND_DISPLAY when set and not empty, else DISPLAY, else XDG_SESSION_ID;
// empty when none is set. Encoded with file_name_piece.
std::string session_key(const EnvLookup& env);

// Letters, digits, '.', '_' and '-' stay; every other byte becomes '%' and two
// upper-case hex digits, so no two texts give the same piece and none holds
// a '/'.
std::string file_name_piece(std::string_view text);

}  // namespace platform::linux_impl
