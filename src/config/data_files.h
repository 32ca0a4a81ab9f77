#pragma once
// Files of the application data folder that the set-up step must know by name
// (to remove what an interrupted save of them left behind) although a higher
// layer writes them.

#include <string_view>

// The page's backup settings.
inline constexpr std::string_view kBackupSettingsFileName = "yedek-ayari.json";
