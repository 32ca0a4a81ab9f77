#pragma once
// What the process knows about its own start.

#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_impl {

// From /proc/self/cmdline, the program first; arguments that are not valid
// UTF-8 are left out.
std::vector<std::string> process_args();

// The working folder, invalid UTF-8 replaced; empty when it cannot be read.
std::string current_dir_lossy();

// The running executable (/proc/self/exe); empty when it cannot be read.
std::string executable_path();

// The arguments in NUL-terminated cmdline bytes, those that are not valid
// UTF-8 left out.
std::vector<std::string> parse_cmdline(std::string_view raw);

}  // namespace platform::linux_impl
