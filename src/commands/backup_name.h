#pragma once
// Which file names are the web application's spreadsheet exports: the only
// names a backup writes and the only files a later backup removes.

#include <string_view>

// One known prefix, 1 to 20 ASCII digits or hyphens, then ".xlsx"; bytes
// compared exactly, so another case of the suffix or a folder part fails.
bool is_backup_file_name(std::string_view name);
