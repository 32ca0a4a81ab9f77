#pragma once
// Placing a download in its folder: written under a hidden temporary name,
// then moved to the first free name, never over a file that is there.

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace platform::linux_impl {

// Creates an empty, hidden, uniquely named file in `folder` for a download of
// `name` and returns its path; the folder is made when it is missing.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                    const std::string& name);

// Moves `from` into `folder` as `name`, or "name (1)", "name (2)", ... when
// taken; a file that appears meanwhile is never replaced. Returns the name
// used.
Result<std::string> move_to_free_name(const std::filesystem::path& from,
                                      const std::filesystem::path& folder, const std::string& name);

}  // namespace platform::linux_impl
