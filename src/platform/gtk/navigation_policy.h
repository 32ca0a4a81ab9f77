#pragma once
// When the window's navigation rule is asked. WebKitGTK's navigation-action
// decision does not say which frame navigates, so the rule judges the main
// frame's document at its response, which the engine does mark, or the main
// frame's load that failed before any response (an unknown host, a mailto:
// link): the failure signal is the main frame's alone. Frames never reach
// the rule.

#include <string_view>

#include "platform/window.h"

namespace platform::gtk {

// Whether a navigation of any frame may start unjudged: the schemes that
// either answer with a response or, in a frame, come to nothing. Others
// (data:, file:, ...) would load in a frame without a word to the rule, so
// they are refused outright and handed nowhere.
bool may_start_unjudged(std::string_view uri);

// mailto: and tel: addresses, which no frame can show. A click on one is
// judged at once: a navigation that started would cancel the page's own
// requests in flight before it failed.
bool shows_nowhere(std::string_view uri);

// The rule's answer for the main frame's document at `uri`; an address that
// does not parse is let through without asking.
bool rule_admits(const NavigationRule& rule, std::string_view uri);

}  // namespace platform::gtk
