#pragma once
// The three phases of a save inside the backup folder: every export written
// under a temporary name and flushed to disk, then renamed into place, then
// the older exports removed. A crash at any moment leaves each final name
// with its old content or its new one, whole.

#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/backup_file.h"
#include "platform/result.h"

// The export name followed by this; such a name never passes the export rule.
inline constexpr std::string_view kWritingSuffix = ".yaziliyor";

struct WrittenExport {
    std::filesystem::path temporary;
    std::filesystem::path final;
};

// Decodes and writes each file in order, one decoded file in memory at a
// time; each file's Base64 text is released once decoded. A bad Base64 text
// fails with the decoder's text and leaves the earlier temporaries; a failed
// write removes this one and the earlier ones.
platform::Result<std::vector<WrittenExport>> write_exports(const std::filesystem::path& folder,
                                                           std::vector<BackupFile>& files);

// Renames in order, replacing a file of the final name; stops at the first
// failure, leaving that temporary and the later ones in place.
platform::Status commit_exports(const std::filesystem::path& folder,
                                const std::vector<WrittenExport>& written);

// Removes every file of the folder whose name passes the export rule and is
// not one of `kept`. Only a folder that cannot be listed is reported.
platform::Status remove_older_exports(const std::filesystem::path& folder,
                                      const std::vector<BackupFile>& kept);

// Whether a name is an export name followed by kWritingSuffix: what a write
// that never finished leaves in the folder.
bool is_export_leftover(std::string_view name);

// Removes the leftovers of interrupted saves, as far as they are files old
// enough that no save still writes them. Failures are silent.
void remove_export_leftovers(const std::filesystem::path& folder);
