#include "commands/open_external.h"

#include "platform/text/url.h"
#include "shell/navigation.h"

platform::Status open_external(platform::App& app, std::string_view url_text) {
    auto url = platform::parse_url(url_text);
    if (!url) return url.error();
    if (!is_external_scheme(*url)) return platform::Error{"Bu bağlantı açılamaz."};
    // The parser's serialization, not the page's text: lower-cased scheme and
    // host, blanks around it gone.
    return app.opener().open_url(url->href());
}
