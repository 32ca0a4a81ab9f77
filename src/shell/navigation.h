#pragma once
// Keeps the main window on the program's own pages and the web application,
// and hands telephone, mail and https links to the user's default handlers.

#include "platform/app.h"
#include "platform/text/url.h"

// Asked before every top-level navigation of the main window; false cancels
// it, after handing the URL out when its scheme allows.
bool navigation_allowed(platform::App& app, const platform::Url& url);

// Asked when a page of the main window wants a new window. Never gives one:
// the URL is handed out when its scheme allows, and the answer is false.
bool on_new_window(platform::App& app, const platform::Url& url);

// Opens the URL with the user's default handler when is_external_scheme
// admits it; an opener failure is dropped.
void open_link_externally(platform::App& app, const platform::Url& url);

// "tel", "mailto" and "https": the schemes that may leave the program.
bool is_external_scheme(const platform::Url& url);
