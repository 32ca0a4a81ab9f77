#pragma once
// Where the single-instance guard keeps its lock file and socket. A first
// instance and a later launch work it out by the same rule from the same
// inputs, so they meet in the same place.

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace platform::linux_impl {

struct InstancePlace {
    std::filesystem::path lock;    // <folder>/<base>-sim
    std::filesystem::path socket;  // <folder>/<base>-siw
};

// The names in `folder`: the base is the identifier, followed by '.' and the
// session key when there is one.
InstancePlace instance_place_in(const std::filesystem::path& folder, const std::string& identifier,
                                const std::string& session_key);

// Whether a Unix socket can be bound at this path (at most 107 bytes).
bool fits_socket_address(const std::filesystem::path& path);

// The private fall-back folder for a runtime folder that cannot serve:
// fallback_root/<identifier>-<uid>-<hash of the runtime folder's path>.
std::filesystem::path fallback_instance_folder(const std::filesystem::path& runtime_dir,
                                               const std::string& identifier,
                                               const std::filesystem::path& fallback_root);

// The runtime folder (created 0700 with any missing parents) when its socket
// path fits and it can be made; else the fall-back folder, made 0700 and
// accepted only as a real folder (no symlink) owned by us and closed to
// others. An error when neither serves: the program then runs unguarded.
platform::Result<InstancePlace> choose_instance_place(
    const std::filesystem::path& runtime_dir, const std::string& identifier,
    const std::string& session_key, const std::filesystem::path& fallback_root = "/tmp");

}  // namespace platform::linux_impl
