#pragma once
// One update check: from the test for a pending update to the stored package
// or the installer start. Reports nothing; every failure ends it silently.

#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/app.h"
#include "update/clock.h"

// A version first seen this long before a start-up check is installed then.
inline constexpr uint64_t kForcedInstallAge = 604800;  // seven days

inline constexpr const char* kReadyTitle = "Norvel güncellemesi hazır";
inline constexpr std::string_view kReadyBodyTail =
    " sürümü indirildi. Panelin köşesindeki Güncelle düğmesiyle kurabilirsiniz.";
inline constexpr const char* kInstallingTitle = "Norvel güncelleniyor";
inline constexpr const char* kInstallingBody = "Birkaç saniye içinde yeniden açılacak.";

// The version text as the updater gives it, then the tail.
std::string ready_body(std::string_view version);

// Needs PendingUpdate among the application's managed state. Only a
// start-up check (the loop's first) can force an install. The updater's
// calls block: they run on the runtime's blocking pool while the check waits.
asio::awaitable<void> run_update_check(platform::App& app, bool is_startup_check, Clock now);
