#pragma once
// The page shown in place of one that could not be loaded.

#include <string>
#include <string_view>

namespace platform {

// A light page with the engine's message as plain text: the web view's own
// background is the loader's dark colour, on which a bare message is
// unreadable.
std::string error_page_html(std::string_view message);

}  // namespace platform
