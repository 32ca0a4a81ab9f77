#include "platform/gtk/command_bridge.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/bridge.h"
#include "platform/bridge/call_key.h"
#include "platform/bridge/command_answer.h"
#include "platform/bridge/command_request.h"
#include "platform/bridge/local_origin.h"
#include "platform/grants.h"
#include "platform/gtk/application.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/web_window.h"
#include "platform/text/url.h"

namespace platform::gtk {

namespace {

// A save carries its exports in the body, with no limit but memory: only
// what the machine could never hold is refused, unread. The grant check has
// already admitted the caller.
constexpr gsize kFirstChunkBytes = 64 * 1024;

gsize max_body_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return G_MAXSIZE;
    return static_cast<gsize>(pages) * static_cast<gsize>(page_size);
}

void finish(WebKitURISchemeRequest* request, const std::string& origin, guint status,
            const std::string& body) {
    auto* owned = new std::string(body);
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status,
                                          status == 200 ? "OK" : "Rejected");
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", "application/json");
    // Only the caller's own origin may read the answer.
    if (!origin.empty())
        soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Settles one call, once, on the main thread.
class SchemeResponder final : public Responder {
public:
    SchemeResponder(WebKitURISchemeRequest* request, std::string origin)
        : request_(GObjectPtr<WebKitURISchemeRequest>(
              static_cast<WebKitURISchemeRequest*>(g_object_ref(request)))),
          origin_(std::move(origin)) {}

    void resolve(nlohmann::json value) override { answer(200, answer_body(value)); }
    void reject(std::string error) override { answer(400, rejection_body(error)); }
    void resolve_json_text(std::string text) override { answer(200, std::move(text)); }

private:
    void answer(guint status, std::string body) {
        if (answered_.exchange(true)) return;
        auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(request_));
        run_on_main_thread([request, origin = origin_, status, body = std::move(body)] {
            finish(request->get(), origin, status, body);
        });
    }

    GObjectPtr<WebKitURISchemeRequest> request_;
    std::string origin_;
    std::atomic<bool> answered_{false};
};

std::string header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? value : "";
}

// A request body in one malloc'd block: growing it with realloc moves
// pages instead of copying them, and nothing is zero-filled first.
struct Body {
    char* data = nullptr;
    gsize size = 0;
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { std::free(data); }
    std::string_view view() const { return {data ? data : "", size}; }
};

bool grow(Body& body, gsize& capacity, gsize wanted) {
    void* bigger = std::realloc(body.data, wanted);
    if (!bigger) return false;
    body.data = static_cast<char*>(bigger);
    capacity = wanted;
    return true;
}

enum class Filled { whole, more, failed };

// Reads on until the stream ends or the block holds `stop_at` bytes. The
// engine gives no Content-Length here; the block doubles as it fills.
Filled fill(GInputStream* stream, Body& body, gsize& capacity, gsize stop_at) {
    const gsize limit = max_body_bytes();
    while (body.size < stop_at) {
        if (body.size == capacity) {
            if (capacity >= limit) return Filled::failed;
            if (!grow(body, capacity, std::min(limit, std::max(kFirstChunkBytes, capacity * 2))))
                return Filled::failed;
        }
        gssize n = g_input_stream_read(stream, body.data + body.size, capacity - body.size,
                                       nullptr, nullptr);
        if (n < 0) return Filled::failed;
        if (n == 0) return Filled::whole;
        body.size += static_cast<gsize>(n);
    }
    return Filled::more;
}

// One admitted call on its way from the request's body to the handler.
struct PendingCall {
    GObjectPtr<GInputStream> stream;  // nothing for an empty body
    Body body;
    gsize capacity = 0;
    bool raw = false;
    std::string command;
    std::shared_ptr<WebWindow> window;
    std::shared_ptr<SchemeResponder> responder;
    std::optional<Result<Payload>> payload;
};

void read_and_parse(PendingCall& call, Filled filled) {
    if (filled == Filled::more)
        filled = fill(call.stream.get(), call.body, call.capacity, G_MAXSIZE);
    if (filled == Filled::failed) {
        call.payload = Error{"the command's arguments could not be read"};
    } else {
        call.payload = parse_arguments(call.body.view(), call.raw);
    }
    // The parsed arguments are the only copy the command gets to hold.
    std::free(std::exchange(call.body.data, nullptr));
    call.body.size = call.capacity = 0;
}

// On the main thread, where the synchronous commands must run.
void dispatch(BackendApp& app, PendingCall& call) {
    call.stream.reset();
    Result<Payload>& payload = *call.payload;
    if (!payload) {
        call.responder->reject(payload.error().message);
        return;
    }
    const InvokeHandler& handler = app.invoke_handler();
    Invoke invoke{call.command, std::move(payload).value(), std::move(call.window), &app,
                  call.responder};
    if (!handler || !handler(std::move(invoke)))
        call.responder->reject("Command " + call.command + " not found");
}

void serve_command(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<BackendApp*>(data);
    // The Origin header is set by the engine: a page cannot choose it.
    const std::string origin = header(request, "Origin");
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string path = raw_path ? raw_path : "";
    // A name that does not decode matches no grant; the refusal shows it as sent.
    const std::string command = command_from_path(path).value_or(std::string());
    auto responder = std::make_shared<SchemeResponder>(request, origin);

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::shared_ptr<WebWindow> window =
        app.window_of(webkit_uri_scheme_request_get_web_view(request));

    Caller caller;
    std::optional<Url> remote;
    if (window) caller.window_label = caller.webview_label = window->label();
    if (origin == std::string(kLocalScheme) + "://" + kLocalHost) {
        caller.local = true;
    } else if (auto parsed = parse_url(origin); parsed && origin != "null") {
        remote = std::move(parsed.value());
        caller.url = &*remote;
    }
    const bool admitted = window && method && std::string(method) == "POST" && !origin.empty() &&
                          (caller.local || caller.url) &&
                          command_allowed(app.context().grants, command, caller);
    if (!admitted) {
        responder->reject(acl_rejection(shown_command_name(path)));
        return;
    }
    // Only the page API's own calls are read: the engine cannot give the
    // bytes of a Blob body (a worker's fetch, say), and asking ends the
    // program. Anything else is refused unread.
    if (!is_call_key(header(request, kCallKeyHeader), app.call_key())) {
        responder->reject("Command " + shown_command_name(path) +
                          " was not called through the page API");
        return;
    }

    auto call = std::make_shared<PendingCall>();
    call->stream.reset(webkit_uri_scheme_request_get_http_body(request));  // owned by us
    call->raw = header(request, "Content-Type").starts_with("application/octet-stream");
    call->command = command;
    call->window = std::move(window);
    call->responder = std::move(responder);

    // A small body is read and parsed here at once. A bigger one takes its
    // time on the blocking pool, so that calls made meanwhile are answered;
    // the stream stays the main thread's to create and to drop.
    Filled filled = Filled::whole;
    if (call->stream)
        filled = fill(call->stream.get(), call->body, call->capacity, kFirstChunkBytes);
    if (filled != Filled::more) {
        read_and_parse(*call, filled);
        dispatch(app, *call);
        return;
    }
    app.runtime().spawn_blocking([&app, call] {
        read_and_parse(*call, Filled::more);
        run_on_main_thread([&app, call] { dispatch(app, *call); });
    });
}

}  // namespace

void register_command_bridge(WebKitWebContext* context, BackendApp& app) {
    webkit_web_context_register_uri_scheme(context, kBridgeScheme, serve_command, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so https pages may call it; CORS-enabled, so the engine sends
    // the caller's Origin and honours our answer's allow-origin header.
    webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
}

}  // namespace platform::gtk
