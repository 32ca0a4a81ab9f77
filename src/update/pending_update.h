#pragma once
// The update that was found, downloaded and verified but not yet installed.
// The program's only lock: held for a read, a take or a store, never across a wait.

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/components.h"

struct PendingUpdate {
    std::mutex lock;
    std::optional<std::pair<platform::Update, std::vector<uint8_t>>> update;
};
