#pragma once
// The two scripts injected at document start into every page of the main
// window, and the engine switches of its web view.

#include <string>

// Keeps pages running at full speed while the window is hidden or covered.
// WebKitGTK has no such switches; the string is kept for the Windows build.
inline constexpr const char* kBrowserArguments =
    "--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
    "--disable-renderer-backgrounding";

// A bar across the top while the browser is offline, on the web application's pages.
std::string offline_banner_script();

// The window's title bar with its buttons, on the web application's pages and the loader page.
std::string title_bar_script();
