#include "platform/gtk/web_window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/bridge/call_key.h"
#include "platform/bridge/error_page.h"
#include "platform/bridge/local_origin.h"
#include "platform/gtk/application.h"
#include "platform/gtk/browser_switches.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/resize_edges.h"
#include "platform/gtk/view_hand_over.h"
#include "platform/gtk/workspace.h"
#include "platform/text/url.h"

namespace platform::gtk {

namespace {

int logical_length(double value) {
    if (!(value >= 1.0)) return 1;  // also catches NaN
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::lround(value));
}

// Physical pixels back to GTK's logical units.
int to_logical(int64_t physical, int scale) {
    return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

uint32_t to_physical_length(int logical, int scale) {
    return static_cast<uint32_t>(std::max(0, logical)) * static_cast<uint32_t>(scale);
}

// "scheme:" at the start, as URLs spell it; anything else is an app page.
bool is_absolute_url(std::string_view url) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (url.empty() || !alpha(url.front())) return false;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return true;
        if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string start_url(const std::string& url) {
    if (is_absolute_url(url)) return url;
    std::string_view page = url;
    while (page.starts_with('/')) page.remove_prefix(1);
    return local_app_url(page);
}

Result<GObjectPtr<GdkPixbuf>> pixbuf_from(const Image& image) {
    const uint64_t expected = uint64_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 ||
        image.height > INT_MAX || image.rgba.size() != expected) {
        return Error{"the window icon's pixels do not match its size"};
    }
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width) * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// The toplevel and the web view in one colour, so that no frame shows the
// toolkit's own background before the page paints.
void paint_background(GtkWidget* window, WebKitWebView* view, Rgb colour) {
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &rgba);
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", colour.red,
                  colour.green, colour.blue);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The work area of the monitor the window is on (before it is placed: the
// primary one), in logical pixels.
std::optional<GdkRectangle> work_area(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                     : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

// A size in logical pixels, no larger than the work area.
std::pair<int, int> within_work_area(GtkWidget* window, int width, int height) {
    if (auto area = work_area(window)) {
        width = std::min(width, area->width);
        height = std::min(height, area->height);
    }
    return {width, height};
}

// The page shown is one of the app's own (the loader).
bool shows_local_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    auto url = parse_url(uri ? uri : "");
    return url && url.value().scheme() == kLocalScheme && url.value().has_host() &&
           url.value().hostname() == kLocalHost;
}

// Stopped loads and downloads leave the page as it is.
bool shows_error_page(const GError* error) {
    return error && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
           !g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
           !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

bool is_https(std::string_view uri) {
    auto url = parse_url(uri);
    return url && url.value().scheme() == "https";
}

const char* request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// Tells the page that the pointer has left it.
void send_pointer_leave(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (!window || !seat || !gtk_widget_get_mapped(widget)) return;
    GdkEvent* leave = gdk_event_new(GDK_LEAVE_NOTIFY);
    leave->crossing.window = GDK_WINDOW(g_object_ref(window));
    leave->crossing.send_event = TRUE;
    leave->crossing.time = GDK_CURRENT_TIME;
    leave->crossing.x = leave->crossing.y = -1;
    leave->crossing.x_root = leave->crossing.y_root = -1;
    leave->crossing.mode = GDK_CROSSING_NORMAL;
    leave->crossing.detail = GDK_NOTIFY_ANCESTOR;
    gdk_event_set_device(leave, gdk_seat_get_pointer(seat));
    gtk_widget_event(widget, leave);
    gdk_event_free(leave);
}

}  // namespace

// GTK and WebKit signal handlers; `data` is the WebWindow.
struct WebWindow::Signals {
    static WebWindow& self(gpointer data) { return *static_cast<WebWindow*>(data); }

    static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        self(data).apply_min_size();
        self(data).report_geometry();
        return FALSE;
    }

    // Until the window manager has framed and mapped the window, what GTK
    // answers for its place may be read from a frame still being made: the
    // place it is mapped at is where its moves are counted from.
    static gboolean map_event(GtkWidget*, GdkEvent*, gpointer data) {
        WebWindow& w = self(data);
        w.framed_ = true;
        w.last_position_ = w.physical_position();
        w.last_size_ = w.physical_size();
        return FALSE;
    }

    static gboolean unmap_event(GtkWidget*, GdkEvent*, gpointer data) {
        self(data).framed_ = false;
        return FALSE;
    }

    // Another monitor may have another work area.
    static void monitors_changed(GdkScreen*, gpointer data) { self(data).apply_min_size(); }

    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
        auto prevented = std::make_shared<bool>(false);
        self(data).emit(window_event::CloseRequested{[prevented] { *prevented = true; }});
        // TRUE keeps the window; otherwise GTK destroys it.
        return *prevented ? TRUE : FALSE;
    }

    static gboolean focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
        self(data).emit(window_event::Focused{true});
        return FALSE;
    }

    static gboolean focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
        self(data).emit(window_event::Focused{false});
        return FALSE;
    }

    static void scale_changed(GObject*, GParamSpec*, gpointer data) {
        WebWindow& w = self(data);
        if (!w.alive()) return;
        w.apply_min_size();
        w.emit(window_event::ScaleFactorChanged{static_cast<double>(w.scale()), w.physical_size()});
    }

    static void destroy(GtkWidget*, gpointer data) {
        WebWindow& w = self(data);
        // The app's table may hold the last reference; keep it to the end.
        auto keep = w.shared_from_this();
        // The children are torn down after this handler and may still
        // signal; by then the WebWindow may be gone.
        g_signal_handlers_disconnect_by_data(w.web_view_, &w);
        w.drop_next_view();
        g_signal_handlers_disconnect_by_data(w.window_, &w);
        g_signal_handlers_disconnect_by_data(w.screen_, &w);
        w.window_ = nullptr;
        w.web_view_ = nullptr;
        w.emit(window_event::Destroyed{});
        w.app_.forget_window(w.label_, &w);
    }

    static gboolean button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
        WebWindow& w = self(data);
        w.last_button_ = event->button;
        w.last_press_time_ = event->time;
        w.press_x_root_ = event->x_root;
        w.press_y_root_ = event->y_root;
        w.drag_pending_ = false;
        return FALSE;  // the page still gets the press
    }

    static gboolean motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
        WebWindow& w = self(data);
        if (w.drag_pending_) w.begin_drag_past_threshold(event->x_root, event->y_root);
        return FALSE;
    }

    static gboolean button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
        WebWindow& w = self(data);
        if (event->button == w.last_button_) w.drag_pending_ = false;
        return FALSE;
    }

    static void ask_new_window(WebWindow& w, const std::string& target) {
        if (!w.on_new_window_) return;
        const NewWindowRule rule = w.on_new_window_;
        if (auto url = parse_url(target)) rule(url.value());
    }

    static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        WebWindow& w = self(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(action);
            if (webkit_navigation_action_is_user_gesture(action) && shows_nowhere(uri) &&
                !rule_admits(w.on_navigation_, uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // The loader's way to the remote page: in a view of its own.
            if (view == w.web_view_ && is_https(uri) && shows_local_page(view)) {
                w.hand_over(uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            if (may_start_unjudged(uri)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
                return FALSE;
            }
            // The response's address is where the redirects ended.
            WebKitURIResponse* response =
                webkit_response_policy_decision_get_response(response_decision);
            const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
            w.main_load_judged_ = true;
            const NavigationRule rule = w.on_navigation_;
            if (rule_admits(rule, uri ? uri : "")) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            ask_new_window(w, request_uri(action));
            // Second windows are never opened, whatever the rule says.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // The main frame's load failed. One that failed before its response (an
    // unknown host, a scheme the engine cannot show) is judged now; TRUE
    // keeps any error page off a page that stays.
    static gboolean load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                GError* error, gpointer data) {
        WebWindow& w = self(data);
        const bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
        if (provisional && !w.main_load_judged_) {
            w.main_load_judged_ = true;
            if (!rule_admits(w.on_navigation_, uri ? uri : "")) return TRUE;
        }
        if (!uri || !shows_error_page(error)) return FALSE;
        // At the failed address, so that the page gets the title bar.
        webkit_web_view_load_alternate_html(view, error_page_html(error->message).c_str(), uri,
                                            uri);
        return TRUE;
    }

    // window.open() comes here without a new-window decision.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        ask_new_window(self(data), request_uri(action));
        return nullptr;
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        WebWindow& w = self(data);
        // Each main-frame load is judged afresh.
        if (event == WEBKIT_LOAD_STARTED) w.main_load_judged_ = false;
        if (view == w.next_view_) {
            w.next_view_changed(event);
            return;
        }
        if (event == WEBKIT_LOAD_COMMITTED) ++w.document_;
        if (event != WEBKIT_LOAD_FINISHED) return;
        // The loader is complete: the view that takes over starts its
        // process now, while the loader is shown.
        if (!w.next_view_ && shows_local_page(view)) w.prepare_next_view();
        const PageLoadHandler& on_load = w.app_.page_load_handler();
        if (!on_load) return;
        const char* uri = webkit_web_view_get_uri(view);
        auto keep = w.shared_from_this();
        on_load(w, uri ? uri : "");
    }
};

WebWindow::WebWindow(BackendApp& app, WindowConfig& config)
    : app_(app),
      label_(std::move(config.label)),
      browser_args_(std::move(config.browser_args)),
      min_size_(config.min_inner_size),
      on_navigation_(std::move(config.on_navigation)),
      on_new_window_(std::move(config.on_new_window)) {}

Result<std::shared_ptr<WebWindow>> WebWindow::create(BackendApp& app, WindowConfig config) {
    std::optional<GObjectPtr<GdkPixbuf>> icon;
    const std::optional<Image>& image =
        config.icon ? config.icon : app.context().default_window_icon;
    if (image) {
        auto pixbuf = pixbuf_from(*image);
        if (!pixbuf) return pixbuf.error();
        icon = std::move(pixbuf.value());
    }

    std::shared_ptr<WebWindow> self(new WebWindow(app, config));

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    const auto [width, height] =
        within_work_area(widget, logical_length(config.width), logical_length(config.height));
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (icon) gtk_window_set_icon(window, icon->get());

    // Document-start scripts in every frame: the framework's page API first,
    // then the window's own, each in order.
    self->content_manager_.reset(webkit_user_content_manager_new());
    auto add_script = [&](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(self->content_manager_.get(), script);
        webkit_user_script_unref(script);
    };
    if (app.context().config.with_global_page_api) {
        for (const auto& source : app.context().page_api_scripts)
            add_script(with_call_key(source, app.call_key()));
    }
    for (const auto& source : config.init_scripts) add_script(source);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              app.web_context(), "user-content-manager",
                                              self->content_manager_.get(), nullptr));
    apply_browser_switches(webkit_web_view_get_settings(view), self->browser_args_);
    if (config.background_color) paint_background(widget, view, *config.background_color);
    // A frameless window has no frame to resize by: it gets grips of its own.
    // The stack holds the shown view and, over it, the one that takes over.
    GtkWidget* stack = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(stack), GTK_WIDGET(view));
    gtk_widget_show(stack);
    self->stack_ = GTK_OVERLAY(stack);
    GtkWidget* content = stack;
    if (!config.decorations) {
        ButtonsCorner corner;
        if (config.buttons_corner) {
            corner = {logical_length(config.buttons_corner->first),
                      logical_length(config.buttons_corner->second)};
        }
        content = with_resize_edges(window, content, corner);
    }
    gtk_container_add(GTK_CONTAINER(widget), content);
    self->window_ = widget;
    self->web_view_ = view;
    self->apply_min_size();

    void* data = self.get();
    g_signal_connect(widget, "configure-event", G_CALLBACK(Signals::configure), data);
    g_signal_connect(widget, "map-event", G_CALLBACK(Signals::map_event), data);
    g_signal_connect(widget, "unmap-event", G_CALLBACK(Signals::unmap_event), data);
    g_signal_connect(widget, "delete-event", G_CALLBACK(Signals::delete_event), data);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(Signals::focus_in), data);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(Signals::focus_out), data);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(Signals::scale_changed), data);
    g_signal_connect(widget, "destroy", G_CALLBACK(Signals::destroy), data);
    self->screen_ = gtk_widget_get_screen(widget);
    g_signal_connect(self->screen_, "monitors-changed", G_CALLBACK(Signals::monitors_changed),
                     data);
    self->connect_view(view);

    webkit_web_view_load_uri(view, start_url(config.url).c_str());

    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible) {
        gtk_widget_show_all(widget);
    } else {
        // Realized but unmapped, so that later operations find a GdkWindow.
        gtk_widget_realize(widget);
    }
    return self;
}

void WebWindow::connect_view(WebKitWebView* view) {
    void* data = this;
    g_signal_connect(view, "button-press-event", G_CALLBACK(Signals::button_press), data);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(Signals::motion), data);
    g_signal_connect(view, "button-release-event", G_CALLBACK(Signals::button_release), data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(Signals::decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(Signals::create), data);
    g_signal_connect(view, "load-changed", G_CALLBACK(Signals::load_changed), data);
    g_signal_connect(view, "load-failed", G_CALLBACK(Signals::load_failed), data);
}

void WebWindow::prepare_next_view() {
    next_view_ = make_hidden_view(web_view_);
    next_ready_ = false;
    connect_view(next_view_);
}

void WebWindow::drop_next_view() {
    WebKitWebView* view = std::exchange(next_view_, nullptr);
    if (!view) return;
    g_signal_handlers_disconnect_by_data(view, this);
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
}

void WebWindow::hand_over(const std::string& url) {
    if (!next_view_) prepare_next_view();
    next_target_ = url;
    if (next_ready_) replace_location(next_view_, next_target_);
}

// about:blank first, then the page it was sent to; shown once that commits.
void WebWindow::next_view_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_FINISHED && !next_ready_) {
        next_ready_ = true;
        if (!next_target_.empty()) replace_location(next_view_, next_target_);
    } else if (event == WEBKIT_LOAD_COMMITTED && next_ready_ && !next_target_.empty()) {
        // The page it was sent to (about:blank commits before it is ready).
        WebKitWebView* shown = web_view_;
        g_signal_handlers_disconnect_by_data(shown, this);
        web_view_ = std::exchange(next_view_, nullptr);
        ++document_;
        next_target_.clear();
        show_in_place_of(stack_, shown, web_view_);
    }
}

WebWindow::~WebWindow() {
    if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
    drop_next_view();
    if (window_) g_signal_handlers_disconnect_by_data(window_, this);
    if (window_ && screen_) g_signal_handlers_disconnect_by_data(screen_, this);
}

App& WebWindow::app() { return app_; }

Error WebWindow::destroyed() const {
    return Error{"the window \"" + label_ + "\" has been destroyed"};
}

int WebWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(window_)); }

PhysicalPosition WebWindow::physical_position() const {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int s = scale();
    return {static_cast<int32_t>(int64_t{x} * s), static_cast<int32_t>(int64_t{y} * s)};
}

PhysicalSize WebWindow::physical_size() const {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    const int s = scale();
    return {to_physical_length(width, s), to_physical_length(height, s)};
}

void WebWindow::apply_min_size() {
    if (!alive() || !min_size_) return;
    const auto min = within_work_area(window_, logical_length(min_size_->first),
                                      logical_length(min_size_->second));
    if (applied_min_ == min) return;
    applied_min_ = min;
    GdkGeometry hints{};
    hints.min_width = min.first;
    hints.min_height = min.second;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void WebWindow::emit(WindowEvent event) {
    if (!handler_) return;
    // A copy, so that a handler may replace itself while it runs.
    auto handler = handler_;
    handler(event);
}

void WebWindow::report_geometry() {
    if (!alive() || !framed_) return;
    const auto position = physical_position();
    const auto size = physical_size();
    if (position != last_position_) {
        last_position_ = position;
        emit(window_event::Moved{position});
    }
    if (size != last_size_ && alive()) {
        last_size_ = size;
        emit(window_event::Resized{size});
    }
}

void WebWindow::on_window_event(std::function<void(WindowEvent&)> handler) {
    handler_ = std::move(handler);
}

namespace {

class QueuedWebView final : public WebView {
public:
    QueuedWebView(PrintQueue& queue, WebKitWebView* view, std::function<bool()> still_shown)
        : queue_(queue), view_(view), still_shown_(std::move(still_shown)) {}
    Status print(const PrintPage& page, PrintDone done) override {
        return queue_.print(view_, still_shown_, page, std::move(done));
    }

private:
    PrintQueue& queue_;
    WebKitWebView* view_;
    std::function<bool()> still_shown_;
};

}  // namespace

Status WebWindow::with_web_view(std::function<void(WebView&)> work) {
    // Called from task threads: only the document is read here, so that the
    // work acts on the document that asked, wherever the window is by then.
    const std::uint64_t asking = document_;
    auto weak = weak_from_this();
    auto still_shown = [weak, asking] {
        auto self = weak.lock();
        return self && self->alive() && self->document_ == asking;
    };
    run_on_main_thread([weak, still_shown, work = std::move(work)] {
        auto self = weak.lock();
        if (!self || !self->alive()) return;
        QueuedWebView view(self->app_.print_queue(), self->web_view_, still_shown);
        work(view);
    });
    return {};
}

Status WebWindow::show() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    const bool was_hidden = !gtk_widget_get_visible(window_);
    if (hidden_at_ && was_hidden) {
        gtk_window_move(GTK_WINDOW(window_), hidden_at_->first, hidden_at_->second);
    }
    hidden_at_.reset();
    // Some window managers (openbox) refuse an application's activation of a
    // shown window on another workspace and only mark it as wanting
    // attention: it comes to the user's workspace first. A window mapped now
    // is put on the user's workspace anyway.
    move_to_current_workspace(window_);
    gtk_widget_show(window_);
    // A window hidden under the pointer (by the bar's close button) gets no
    // crossing event, and its page would show the old hover, the button's
    // red, until the pointer next crosses it; told at the hide, the engine
    // still shows it. A pointer that is over the window now enters it anew.
    if (was_hidden) send_pointer_leave(web_view_);
    gtk_window_present(GTK_WINDOW(window_));
    return {};
}

Status WebWindow::hide() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    if (gtk_widget_get_visible(window_)) {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        hidden_at_.emplace(x, y);
    }
    gtk_widget_hide(window_);
    return {};
}

Status WebWindow::minimize() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
}

Status WebWindow::unminimize() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
}

Status WebWindow::maximize() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
}

Status WebWindow::unmaximize() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
}

Status WebWindow::set_focus() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    gtk_window_present(GTK_WINDOW(window_));
    return {};
}

Status WebWindow::start_dragging() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    if (!gtk_widget_get_mapped(window_)) return Error{"the window is not shown"};

    // Inside a press handler the press itself says where and with what.
    if (GdkEvent* current = gtk_get_current_event()) {
        const bool press = current->type == GDK_BUTTON_PRESS;
        const GdkEventButton button = current->button;
        gdk_event_free(current);
        if (press) {
            gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(button.button),
                                       static_cast<gint>(button.x_root),
                                       static_cast<gint>(button.y_root), button.time);
            return {};
        }
    }

    // Page commands arrive after the press has been dispatched: take the
    // pointer as it is now and the button that is still held.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error{"there is no pointer to drag the window with"};
    GdkModifierType mask{};
    gdk_window_get_device_position(gtk_widget_get_window(window_), pointer, nullptr, nullptr,
                                   &mask);
    auto held = [&](guint button) {
        return button >= 1 && button <= 5 && (mask & (GDK_BUTTON1_MASK << (button - 1))) != 0;
    };
    if (!held(last_button_)) return Error{"no mouse button is pressed"};
    // The window manager gets the pointer only once it moves: as on a system
    // title bar, a press and release (the first of a double press) moves
    // nothing.
    drag_pending_ = true;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    begin_drag_past_threshold(x, y);
    return {};
}

void WebWindow::begin_drag_past_threshold(double x_root, double y_root) {
    if (!gtk_drag_check_threshold(GTK_WIDGET(web_view_), static_cast<gint>(press_x_root_),
                                  static_cast<gint>(press_y_root_), static_cast<gint>(x_root),
                                  static_cast<gint>(y_root)))
        return;
    drag_pending_ = false;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(last_button_),
                               static_cast<gint>(press_x_root_), static_cast<gint>(press_y_root_),
                               last_press_time_);
}

Result<bool> WebWindow::is_visible() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    return gtk_widget_get_visible(window_) != FALSE;
}

Result<bool> WebWindow::is_maximized() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> WebWindow::is_minimized() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    if (!gdk_window) return false;
    return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<PhysicalPosition> WebWindow::outer_position() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    // Hidden, GTK answers where it would place the window anew; it goes back
    // to where it was last shown.
    if (hidden_at_ && !gtk_widget_get_visible(window_)) {
        const int s = scale();
        return PhysicalPosition{static_cast<int32_t>(int64_t{hidden_at_->first} * s),
                                static_cast<int32_t>(int64_t{hidden_at_->second} * s)};
    }
    return physical_position();
}

Result<PhysicalSize> WebWindow::inner_size() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    return physical_size();
}

Status WebWindow::set_size(PhysicalSize size) {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    if (size.width == 0 || size.height == 0) return Error{"a window size must not be zero"};
    const int s = scale();
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, to_logical(size.width, s)),
                      std::max(1, to_logical(size.height, s)));
    return {};
}

Status WebWindow::set_position(PhysicalPosition position) {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    const int s = scale();
    const int x = to_logical(position.x, s), y = to_logical(position.y, s);
    // A hidden window is shown where it was put.
    if (gtk_widget_get_visible(window_)) {
        hidden_at_.reset();
    } else {
        hidden_at_.emplace(x, y);
    }
    gtk_window_move(GTK_WINDOW(window_), x, y);
    return {};
}

Result<std::vector<Monitor>> WebWindow::available_monitors() {
    app_.require_main_thread();
    if (!alive()) return destroyed();
    GdkDisplay* display = gtk_widget_get_display(window_);
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (!monitor) continue;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const char* model = gdk_monitor_get_model(monitor);
        monitors.push_back(Monitor{
            model ? model : "",
            {static_cast<int32_t>(int64_t{area.x} * s), static_cast<int32_t>(int64_t{area.y} * s)},
            {to_physical_length(area.width, s), to_physical_length(area.height, s)},
            static_cast<double>(s)});
    }
    return monitors;
}

}  // namespace platform::gtk
