#pragma once
// Whole-file reads and writes for the small state files in the application
// data folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

// The whole file as text; bytes that are not valid UTF-8 fail with EILSEQ.
platform::Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file whole: the bytes go to a temporary file in the same
// folder, which is then renamed over the target, so a crash or a failed
// write leaves either the old file or the new one, never a mix.
platform::Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
