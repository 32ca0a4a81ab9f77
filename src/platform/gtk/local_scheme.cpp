/*
 * Serves the embedded assets under the local scheme: serve_asset looks each request's path up in
 * the Assets given at registration and answers with the stored bytes and their MIME type, or an
 * empty 404 when nothing matches.
 */
#include "platform/gtk/local_scheme.h"

#include <gio/gio.h>

#include <string>
#include <utility>

#include "platform/bridge/local_origin.h"
#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

namespace {

void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string& mime, Bytes body) {
    // Taken before the move below, since body is empty afterwards.
    const auto length = static_cast<gint64>(body.size());
    // The stream keeps the bytes alive until WebKit has read them.
    auto* owned = new Bytes(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so dropping ours leaves the stream the only owner, and
    // its release runs the free function that deletes the Bytes.
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    // Also as a header, so that fetch() callers see the type as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const Assets*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // With no assets every path is a 404, and a null path is looked up as the empty string.
    auto found = assets ? resolve_asset(*assets, path ? path : "") : std::nullopt;
    if (!found) {
        respond(request, 404, "Not Found", "text/plain", {});
        return;
    }
    // Served exactly as stored: no content security policy is configured.
    const std::string mime = asset_mime_type(found->first, found->second);
    // The MIME type is worked out before the move, since it reads the stored bytes.
    respond(request, 200, "OK", mime, std::move(found->second));
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const Assets* assets) {
    // The const_cast only fits the gpointer parameter; serve_asset casts back to const and never
    // writes through it.
    webkit_web_context_register_uri_scheme(context, kLocalScheme, serve_asset,
                                           const_cast<Assets*>(assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
}

}  // namespace platform::gtk
