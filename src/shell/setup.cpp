#include "shell/setup.h"

#include <algorithm>
#include <filesystem>

#include "config/data_files.h"
#include "platform/files/files.h"
#include "platform/text/utf8.h"
#include "shell/main_window.h"
#include "shell/navigation.h"
#include "shell/page_scripts.h"
#include "shell/quit.h"
#include "shell/tray.h"
#include "shell/window_events.h"
#include "shell/window_state.h"
#include "update/clock.h"
#include "update/first_seen.h"
#include "update/update_triggers.h"

namespace {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool first_run_marker_written(std::string_view text) {
    if (!platform::is_valid_utf8(text)) return false;
    // Walk the code points, remembering where the non-space run starts and ends.
    size_t begin = text.size(), end = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t at = pos;
        char32_t c = platform::next_code_point(text, pos);
        if (!is_unicode_white_space(c)) {
            begin = std::min(begin, at);
            end = pos;
        }
    }
    return begin < end && text.substr(begin, end - begin) == kFirstRunContent;
}

bool hidden_start_requested(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), kHiddenStartFlag) != args.end();
}

platform::WindowConfig main_window_config(platform::App& app) {
    platform::WindowConfig config;
    config.label = kMainWindowLabel;
    config.url = "index.html";
    config.title = "Norvel";
    config.browser_args = kBrowserArguments;
    config.init_scripts = {offline_banner_script(), title_bar_script()};
    config.on_navigation = [&app](const platform::Url& url) {
        return navigation_allowed(app, url);
    };
    config.on_new_window = [&app](const platform::Url& url) { return on_new_window(app, url); };
    config.width = 1400;
    config.height = 900;
    config.min_inner_size = {{1024, 640}};
    config.background_color = kLoaderBackground;
    config.visible = false;  // shown once placed
    config.decorations = false;
    config.buttons_corner = kTitleBarButtons;
    config.center = true;
    config.icon = app.context().default_window_icon;
    return config;
}

platform::Status setup_app(platform::App& app) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return data_dir.error();
    // We hold the single-instance lock: what a killed save of ours left
    // behind can go.
    remove_stale_temporaries(*data_dir, {kWindowStateFileName, kFirstRunMarker,
                                         kUpdateRecordFileName, kBackupSettingsFileName});

    const std::filesystem::path marker = *data_dir / kFirstRunMarker;
    auto marker_text = read_text_file(marker);
    if (!marker_text || !first_run_marker_written(*marker_text)) {
        // Asked once per installation: the marker is written whatever the answer.
        (void)app.autostart().enable();
        if (auto made = make_folders(*data_dir); !made) return made.error();
        if (auto written = write_file_atomically(marker, kFirstRunContent); !written) {
            return written.error();
        }
    }

    const bool hidden = hidden_start_requested(app.args());

    // Created hidden and placed before it is first shown: the window manager
    // then maps it at its place, and none of the restore's steps is a move of
    // the window's own that would be saved.
    auto window = app.create_window(main_window_config(app));
    if (!window) return window.error();

    restore_window_state(**window);
    if (!hidden) (void)(*window)->show();

    last_update_check.store(unix_now_secs(), std::memory_order_relaxed);
    register_main_window_events(app, *window);
    app.on_termination(save_state_and_quit);

    if (auto tray = build_main_tray(app); !tray) return tray.error();

    spawn_update_check_loop(app);
    return {};
}
