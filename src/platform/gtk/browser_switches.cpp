/*
 * Turns Chromium-style switches into WebKit feature settings. apply_browser_switches splits the
 * argument text on white space and compares each word with a fixed table. Each match turns off
 * every feature with the mapped identifier, found by a linear scan of the engine's full feature
 * list. The list is fetched once per call and released at the end. One switch can map to several
 * features.
 */
#include "platform/gtk/browser_switches.h"

#include <array>

namespace platform::gtk {

namespace {

struct SwitchFeature {
    std::string_view switch_name;
    std::string_view feature_off;
};

// Chromium switches and the WebKit features whose being off has the same
// effect. "--disable-renderer-backgrounding" (process priority) has none.
constexpr std::array kSwitches{
    SwitchFeature{"--disable-background-timer-throttling", "HiddenPageDOMTimerThrottling"},
    SwitchFeature{"--disable-background-timer-throttling", "DOMTimersThrottling"},
    SwitchFeature{"--disable-backgrounding-occluded-windows", "HiddenPageCSSAnimationSuspension"},
};

void feature_off(WebKitSettings* settings, WebKitFeatureList* all, std::string_view id) {
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(all, i);
        const char* name = webkit_feature_get_identifier(feature);
        // Features with no identifier are skipped. Every feature with the identifier is turned
        // off.
        if (name && id == name) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void apply_browser_switches(WebKitSettings* settings, std::string_view args) {
    WebKitFeatureList* all = webkit_settings_get_all_features();
    while (!args.empty()) {
        std::size_t start = 0;
        while (start < args.size() && is_space(args[start])) ++start;
        std::size_t end = start;
        while (end < args.size() && !is_space(args[end])) ++end;
        const std::string_view word = args.substr(start, end - start);
        for (const auto& known : kSwitches) {
            if (word == known.switch_name) feature_off(settings, all, known.feature_off);
        }
        // Drops the word just read. For "  --a b" the first pass reads "--a" and the second " b".
        // Trailing white space yields an empty word, and the loop then ends.
        args.remove_prefix(end);
    }
    webkit_feature_list_unref(all);
}

}  // namespace platform::gtk
