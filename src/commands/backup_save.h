#pragma once
// Storing the page's latest spreadsheet exports in the backup folder.

#include <string>
#include <vector>

#include "commands/backup_file.h"
#include "platform/app.h"
#include "platform/result.h"

// One to four exports under their own names; afterwards the folder holds no
// other export. Answers the folder's path. Blocking: runs on a worker.
platform::Result<std::string> backup_save(platform::App& app, std::vector<BackupFile> files);
