#include "app/app_main.h"

#include <cstdlib>
#include <optional>

#include "config/app_context.h"
#include "platform/fatal.h"

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<AssetTable> assets;
    std::optional<AppContext> context;
};

}  // namespace

void app_main(platform::PageLoadHandler on_page_load) {
    platform::Builder builder = make_app_builder();
    builder.on_page_load = std::move(on_page_load);

    // The context is built on a thread of its own with a large stack and
    // joined at once: nothing else ever sees it half-built.
    ContextJob job;
    job.assets.emplace(make_embedded_asset_table());
    platform::run_on_thread_with_stack(
        "gen-app-context", kContextThreadStack,
        [](void* arg) {
            auto* j = static_cast<ContextJob*>(arg);
            j->context.emplace(load_app_context(std::move(*j->assets)));
        },
        &job);

    auto app = platform::build_application(std::move(builder), std::move(*job.context));
    if (!app) platform::fatal("Norvel başlatılamadı: " + app.error().message);
    app.value()->run();
    std::abort();  // the event loop never returns
}
