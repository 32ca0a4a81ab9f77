#pragma once
// One export file as the page sends it, and reading the "files" argument.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

struct BackupFile {
    std::string name;  // the export's file name, no folder part
    std::string data;  // its bytes in Base64
};

// An object {"name", "data"} (other keys skipped) or an array [name, data].
// The strings are moved out of `value`: a save's data is the request's
// largest part and is held once.
platform::Result<BackupFile> read_backup_file(nlohmann::json& value);

// A sequence of records; the first element that fails ends the reading.
platform::Result<std::vector<BackupFile>> read_backup_files(nlohmann::json& value);
