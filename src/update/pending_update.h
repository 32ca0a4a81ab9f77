#pragma once
// The update that was found, downloaded and verified but not yet installed.
// The program's only lock: held for a read, a take or a store, never across a wait.

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/components.h"

// A loop check and a focus check may both download; a check that would be
// a third ends without one, so the packages in memory stay bounded however
// slow the line.
inline constexpr int kMaxDownloads = 2;

struct PendingUpdate {
    std::mutex lock;
    std::optional<std::pair<platform::Update, std::vector<uint8_t>>> update;
    int downloads = 0;  // checks from their download to their end
};

// One of those downloads, held to the check's end, since the package stays
// in memory until then. False when both are taken.
class DownloadSlot {
public:
    explicit DownloadSlot(PendingUpdate& pending) : pending_(pending) {
        std::lock_guard lock(pending_.lock);
        taken_ = pending_.downloads < kMaxDownloads;
        if (taken_) ++pending_.downloads;
    }
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;
    ~DownloadSlot() {
        if (!taken_) return;
        std::lock_guard lock(pending_.lock);
        --pending_.downloads;
    }
    explicit operator bool() const { return taken_; }

private:
    PendingUpdate& pending_;
    bool taken_ = false;
};
