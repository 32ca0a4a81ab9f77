#pragma once
// Whole-file reads and writes for the small state files in the application
// data folder.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/result.h"

// The whole file's bytes. It is opened without blocking, and anything that is
// not a regular file (a FIFO, a device, a folder) fails with ENOENT, as a
// missing file does: a FIFO put in a file's place cannot stall the caller.
platform::Result<std::string> read_whole_file(const std::filesystem::path& path);

// The whole file as text, read as above; bytes that are not valid UTF-8 fail
// with EILSEQ.
platform::Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file whole: the bytes go to a temporary file in the same
// folder, which is then renamed over the target, so a crash or a failed
// write leaves either the old file or the new one, never a mix.
platform::Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Creates or truncates the file, writes every byte and flushes it to disk
// before closing: renamed into place afterwards, it survives a power cut whole.
platform::Status write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Writes every byte to `fd`, going on after interruptions; false with errno set.
bool write_all(int fd, std::string_view bytes);

// Creates the folder and any missing parents; an existing folder is fine.
platform::Status make_folders(const std::filesystem::path& folder);

// Flushes a folder's entries (names made or renamed in it) to disk; failures
// are dropped, as the files themselves are already whole.
void sync_folder(const std::filesystem::path& folder);

// Whether `file_name` is one of the temporary names write_file_atomically
// makes for a target named `target_name`: "." + target + "." and six letters
// or digits.
bool is_temporary_of(std::string_view file_name, std::string_view target_name);

// Start-up: removes the stale temporaries of these targets in `folder`.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::initializer_list<std::string_view> target_names);
