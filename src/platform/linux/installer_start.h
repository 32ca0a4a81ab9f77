#pragma once
// Starting a downloaded installer: the package in a private temporary file,
// run with the given arguments.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform::linux_impl {

// A new file of our own in `folder` with an unpredictable name (created
// exclusively, never through a link), mode 0700, the bytes written, flushed
// and closed.
Result<std::filesystem::path> write_private_executable(const std::filesystem::path& folder,
                                                       const std::vector<uint8_t>& bytes);

// Start-up: removes the files that write_private_executable left in `folder`
// for installers that have ended: ours, a minute old or more, and neither
// open in nor run by any process we can see.
void remove_finished_installers(const std::filesystem::path& folder);

// Runs `clean_up`, then starts `program` with `args` (argv[0] is the program
// itself). Success means the program was executed.
Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::function<void()>& clean_up);

}  // namespace platform::linux_impl
