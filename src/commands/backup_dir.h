#pragma once
// The backup folder, "Norvel Yedek" under the user's Documents folder. A
// folder of the former name is moved into its place while the new one is
// missing.

#include <filesystem>
#include <string>

#include "platform/app.h"
#include "platform/result.h"

// Never creates the folder. Fails with "unknown path" when there is no
// Documents folder.
platform::Result<std::filesystem::path> backup_dir(platform::App& app);

// A path as the page sees it: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
