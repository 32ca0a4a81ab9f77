/*
 * Assembles the program's builder without building it: five platform components, among them
 * single-instance handling that shows the main window on a second launch and autostart with the
 * hidden-start flag, then a shared PendingUpdate, handle_invoke for page commands and setup_app as
 * the setup hook.
 */
#include <memory>
#include <optional>

#include "app/app_main.h"
#include "commands/handler.h"
#include "shell/main_window.h"
#include "shell/setup.h"
#include "update/pending_update.h"

void on_second_instance(platform::App& app, std::vector<std::string>, std::string) {
    show_main_window(app);
}

platform::Builder make_app_builder() {
    platform::Builder builder;
    builder.components.emplace_back(std::in_place_type<platform::SingleInstanceComponent>,
                                    on_second_instance);
    builder.components.emplace_back(std::in_place_type<platform::AutostartComponent>,
                                    std::vector<std::string>{kHiddenStartFlag}, false,
                                    std::nullopt);
    builder.components.emplace_back(std::in_place_type<platform::NotificationComponent>);
    builder.components.emplace_back(std::in_place_type<platform::OpenerComponent>);
    builder.components.emplace_back(std::in_place_type<platform::UpdaterComponent>);
    builder.manage(std::make_shared<PendingUpdate>());
    builder.invoke(handle_invoke);
    builder.setup_hook(setup_app);
    return builder;
}
