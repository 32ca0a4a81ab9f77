#pragma once
// The page's two views of the backup folder.

#include <string>

#include "platform/app.h"
#include "platform/result.h"

// The folder's path, whether or not it exists; nothing is created.
platform::Result<std::string> backup_folder(platform::App& app);

// Creates the folder, then shows it with the system's file browser.
platform::Status backup_open_folder(platform::App& app);
