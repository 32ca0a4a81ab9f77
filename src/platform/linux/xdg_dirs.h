#pragma once
// The user's XDG base folders, with the usual fall-backs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::linux_impl {

// Looks up an environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
// The home folder from the user database; nothing when there is none.
using PasswdHomeLookup = std::function<std::optional<std::string>()>;

// The process environment.
std::optional<std::string> process_env(const std::string& name);
// The passwd entry of the real uid.
std::optional<std::string> passwd_home();

// $HOME when set and not empty, else the passwd entry's home; an error when
// there is neither.
platform::Result<std::filesystem::path> home_dir(const EnvLookup& env,
                                                 const PasswdHomeLookup& pw = passwd_home);

// XDG_*_HOME when set and absolute, else $HOME/.local/share, $HOME/.config, $HOME/.cache.
platform::Result<std::filesystem::path> xdg_data_home(const EnvLookup& env,
                                                      const PasswdHomeLookup& pw = passwd_home);
platform::Result<std::filesystem::path> xdg_config_home(const EnvLookup& env,
                                                        const PasswdHomeLookup& pw = passwd_home);
platform::Result<std::filesystem::path> xdg_cache_home(const EnvLookup& env,
                                                       const PasswdHomeLookup& pw = passwd_home);
// XDG_DOCUMENTS_DIR from user-dirs.dirs in the config home, else $HOME/Documents.
platform::Result<std::filesystem::path> xdg_documents_dir(const EnvLookup& env,
                                                          const PasswdHomeLookup& pw = passwd_home);
// XDG_DOWNLOAD_DIR from user-dirs.dirs in the config home, else $HOME.
platform::Result<std::filesystem::path> xdg_download_dir(const EnvLookup& env,
                                                         const PasswdHomeLookup& pw = passwd_home);
// $XDG_RUNTIME_DIR when set and absolute, else a per-user folder under the
// cache home (not created here; the single-instance guard creates it 0700).
platform::Result<std::filesystem::path> xdg_runtime_dir(const EnvLookup& env,
                                                        const PasswdHomeLookup& pw = passwd_home);

platform::Result<std::filesystem::path> xdg_data_home();
platform::Result<std::filesystem::path> xdg_config_home();
platform::Result<std::filesystem::path> xdg_cache_home();
platform::Result<std::filesystem::path> xdg_documents_dir();
platform::Result<std::filesystem::path> xdg_download_dir();
platform::Result<std::filesystem::path> xdg_runtime_dir();

// The value of `key` in user-dirs.dirs text: "$HOME/..." (or "$HOME") joined
// to home, or an absolute path; the last good line wins; nothing otherwise.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home);

}  // namespace platform::linux_impl
