/*
 * Cuts the page's title and body to a number of code points before handing them to the notifier.
 */
#include "commands/desktop_notify.h"

#include "platform/text/utf8.h"

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Stops after count code points or at the end, so shorter text stays whole.
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
        (void)platform::next_code_point(text, pos);
    }
    return text.substr(0, pos);
}

platform::Status desktop_notify(platform::App& app, std::string_view title, std::string_view body) {
    return app.notifier().show(std::string(first_characters(title, kNotifyTitleLimit)),
                               std::string(first_characters(body, kNotifyBodyLimit)));
}
