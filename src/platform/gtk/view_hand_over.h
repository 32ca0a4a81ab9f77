#pragma once

// A page of the app's own origin (the loader) hands the window over to a
// remote one in a web view of its own: the remote page then starts in a web
// process of its own, and the loader's process, with all it drew, ends when
// its view goes.

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// A web view like `current` (same web context, scripts, settings and
// background), owned by the caller and in no container: unmapped, it keeps
// the window's loop from waiting on its web process while that starts. It
// loads about:blank, so that the process starts now.
WebKitWebView* make_hidden_view(WebKitWebView* current);

// The hidden view goes to `url` as location.replace() would take it there:
// no history entry is left of about:blank.
void replace_location(WebKitWebView* view, const std::string& url);

// `next` is put over `current` in `stack`, shown and given the focus if
// `current` had it; `current` is destroyed and the caller's hold on `next`
// passes to the stack.
void show_in_place_of(GtkOverlay* stack, WebKitWebView* current, WebKitWebView* next);

}  // namespace platform::gtk
