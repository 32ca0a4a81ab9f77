#pragma once
// A toplevel GTK window holding one WebKit web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/result.h"
#include "platform/window.h"

namespace platform::gtk {

class BackendApp;

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
public:
    // Builds, fills and (when config.visible) shows the window, and starts
    // loading its page. Main thread only.
    static Result<std::shared_ptr<WebWindow>> create(BackendApp& app, WindowConfig config);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    std::string label() const override { return label_; }
    App& app() override;

    Status show() override;
    Status hide() override;
    Status minimize() override;
    Status unminimize() override;
    Status maximize() override;
    Status unmaximize() override;
    Status set_focus() override;
    Status start_dragging() override;

    Result<bool> is_visible() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<PhysicalPosition> outer_position() override;
    Result<PhysicalSize> inner_size() override;
    Status set_size(PhysicalSize size) override;
    Status set_position(PhysicalPosition position) override;
    Result<std::vector<Monitor>> available_monitors() override;

    void on_window_event(std::function<void(WindowEvent&)> handler) override;
    // Never fails: the work is queued on the main loop and dropped there when
    // the window is gone by then.
    Status with_web_view(std::function<void(WebView&)> work) override;

    // The page-command bridge finds the calling window by its web view.
    // Null once the window is destroyed.
    WebKitWebView* web_view() const { return web_view_; }
    // Engine switches asked for at creation; those with an engine
    // counterpart are applied, all are kept here as data.
    const std::string& browser_args() const { return browser_args_; }

private:
    struct Signals;
    friend struct Signals;

    WebWindow(BackendApp& app, WindowConfig& config);

    bool alive() const { return window_ != nullptr; }
    Error destroyed() const;
    int scale() const;
    PhysicalPosition physical_position() const;
    PhysicalSize physical_size() const;
    void emit(WindowEvent event);
    void report_geometry();
    // The minimum size, kept within the work area of the window's monitor.
    void apply_min_size();
    void connect_view(WebKitWebView* view);
    // The hand-over from the loader to the remote page (view_hand_over.h).
    void prepare_next_view();
    void drop_next_view();
    void hand_over(const std::string& url);
    void next_view_changed(WebKitLoadEvent event);
    // Hands the pending drag to the window manager once the pointer is past the threshold.
    void begin_drag_past_threshold(double x_root, double y_root);

    BackendApp& app_;
    std::string label_;
    std::string browser_args_;
    std::optional<std::pair<double, double>> min_size_;  // logical, as asked
    std::optional<std::pair<int, int>> applied_min_;
    NavigationRule on_navigation_;
    NewWindowRule on_new_window_;
    // Whether the main frame's current load has been put to the rule.
    bool main_load_judged_ = false;
    // Which document the window shows: the count of main-frame loads that
    // have committed, the hand-over to the next view included. Written on the
    // main thread; read where a print is asked for.
    std::atomic<std::uint64_t> document_{0};

    GtkWidget* window_ = nullptr;        // owned by GTK's toplevel list until destroyed
    WebKitWebView* web_view_ = nullptr;  // child of window_
    GtkOverlay* stack_ = nullptr;        // holds web_view_, and next_view_ once it is shown
    WebKitWebView* next_view_ = nullptr;  // ours, unparented until the page it was sent to commits
    bool next_ready_ = false;             // its about:blank has loaded
    std::string next_target_;             // where it goes once ready; sent then
    GdkScreen* screen_ = nullptr;        // its screen, for monitor changes
    GObjectPtr<WebKitUserContentManager> content_manager_;

    std::function<void(WindowEvent&)> handler_;
    // Mapped by the window manager: only then are moves and resizes reported,
    // from the place it was mapped at.
    bool framed_ = false;
    PhysicalPosition last_position_;
    PhysicalSize last_size_;
    // Where hide() found the window: GTK places a re-shown window anew.
    std::optional<std::pair<int, int>> hidden_at_;
    guint last_button_ = 0;  // last button pressed on the page, for dragging
    guint32 last_press_time_ = 0;
    double press_x_root_ = 0, press_y_root_ = 0;
    // A drag the page asked for, handed to the window manager only once the
    // pointer has moved past the drag threshold with the button held: a
    // double press on the bar then never reaches a window-manager move.
    bool drag_pending_ = false;
};

}  // namespace platform::gtk
