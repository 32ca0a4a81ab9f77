#pragma once
// Windows with a web view, addressed by label. Sizes and positions that the
// operations take and give are physical pixels; creation sizes are logical.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "platform/print.h"
#include "platform/result.h"

namespace platform {

class App;

namespace window_event {
struct Resized {
    PhysicalSize size;
};
struct Moved {
    PhysicalPosition position;
};
// The handler calls prevent_close() to keep the window.
struct CloseRequested {
    std::function<void()> prevent_close;
};
struct Destroyed {};
struct Focused {
    bool gained = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1.0;
    PhysicalSize size;
};
struct ThemeChanged {
    bool dark = false;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::ThemeChanged>;

struct Url;

// A navigation is let through when the rule answers true. Targets that do not
// parse as URLs are let through without asking.
using NavigationRule = std::function<bool(const Url& url)>;
// Asked when a page requests a new window; false refuses it (the only answer
// this framework supports: it never opens second windows).
using NewWindowRule = std::function<bool(const Url& url)>;

struct WindowConfig {
    std::string label;
    std::string url;  // an app page ("index.html") or an absolute URL
    std::string title;
    std::string browser_args;               // engine switches; unknown ones are kept as data only
    std::vector<std::string> init_scripts;  // run at document start in every frame
    NavigationRule on_navigation;
    NewWindowRule on_new_window;
    double width = 800, height = 600;                         // inner size, logical pixels
    std::optional<std::pair<double, double>> min_inner_size;  // kept within the monitor's work area
    // Painted behind the page from the first frame; unset: the toolkit's own.
    std::optional<Rgb> background_color;
    bool visible = true;
    bool decorations = true;
    // Without decorations: the width and height (logical pixels) of the
    // top-right corner where the page draws its own window buttons; no
    // resize grip lies over it, so every pixel of the buttons is the page's.
    std::optional<std::pair<double, double>> buttons_corner;
    bool center = false;
    std::optional<Image> icon;
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual App& app() = 0;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Status maximize() = 0;
    virtual Status unmaximize() = 0;
    virtual Status set_focus() = 0;
    virtual Status start_dragging() = 0;

    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Status set_size(PhysicalSize size) = 0;
    virtual Status set_position(PhysicalPosition position) = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;

    // One handler at a time, called on the main thread for each event.
    virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;

    // Queues `work` to run once, later, on the main thread with the window's
    // web view; callable from any thread. Fails only when the work cannot be
    // queued. Work that cannot run (the window is gone, the loop ended) is
    // destroyed uncalled.
    virtual Status with_web_view(std::function<void(WebView&)> work) = 0;
};

}  // namespace platform
