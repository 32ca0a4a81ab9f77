#pragma once
// Clearing away temporary files that an interrupted write left behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace platform {

// A write replaces its file within moments; a temporary untouched this long
// belongs to a write that will never finish (another session's instance may
// be in the middle of one that will).
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Removes the regular files directly in `folder` (no symlinks, nothing in
// subfolders) whose names `is_ours` accepts, that were last modified at
// least `min_age` ago and that `still_needed` (when given) lets go. Every
// failure is silent: what cannot go now goes at a later start.
void remove_stale_files(
    const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& is_ours,
    std::chrono::seconds min_age = kStaleTemporaryAge,
    const std::function<bool(const std::filesystem::path& file)>& still_needed = {});

}  // namespace platform
