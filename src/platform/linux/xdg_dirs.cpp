/*
 * Resolves XDG base and user folders through injected lookups for the environment and the user
 * database, so tests can supply both. The forms without arguments pass process_env and leave the
 * user-database lookup at its default. A base folder takes an absolute environment value, else a
 * fixed path under home. User folders come from user-dirs.dirs in the config home, and the runtime
 * folder falls back to a per-uid folder under the cache home. Home is HOME first, then the user
 * database.
 */
#include "platform/linux/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files/files.h"

namespace platform::linux_impl {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_var(const EnvLookup& env, const std::string& name) {
    auto v = env(name);
    // An empty or relative value counts as unset, so the fixed fall-back is used.
    if (!v || v->empty() || v->front() != '/') return std::nullopt;
    return fs::path(*v);
}

Result<fs::path> base_dir(const EnvLookup& env, const PasswdHomeLookup& pw, const std::string& var,
                          const char* fallback) {
    // Home is looked up only when the variable cannot serve, so a missing home is an error only
    // then.
    if (auto p = absolute_var(env, var)) return *p;
    auto home = home_dir(env, pw);
    if (!home) return home.error();
    return *home / fallback;
}

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The quoted value at the start of `s` with backslash escapes undone; nothing
// without a closing quote or with anything but blanks or a comment after it.
std::optional<std::string> quoted_value(std::string_view s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string out;
    std::size_t i = 1;
    for (; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') {
            if (++i == s.size()) return std::nullopt;
        }
        out.push_back(s[i]);
    }
    // Reaching the end means there was no closing quote.
    if (i == s.size()) return std::nullopt;
    const auto rest = trim_left(s.substr(i + 1));
    if (!rest.empty() && rest.front() != '#') return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> passwd_home() {
    // sysconf may report no limit (-1 or 0), and then 4096 bytes are tried first. ERANGE doubles
    // the buffer up to 1 MiB. No entry or an empty home folder gives nothing.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 4096);
    for (;;) {
        passwd pw{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !pw.pw_dir || pw.pw_dir[0] == '\0') return std::nullopt;
        return std::string(pw.pw_dir);
    }
}

Result<fs::path> home_dir(const EnvLookup& env, const PasswdHomeLookup& pw) {
    // An empty HOME counts as unset. Without a user-database lookup, HOME alone decides.
    if (auto h = env("HOME"); h && !h->empty()) return fs::path(*h);
    if (pw) {
        if (auto h = pw()) return fs::path(*h);
    }
    return Error{
        "the home folder is unknown: HOME is not set and the user database has no home "
        "for this user"};
}

Result<fs::path> xdg_data_home(const EnvLookup& env, const PasswdHomeLookup& pw) {
    return base_dir(env, pw, "XDG_DATA_HOME", ".local/share");
}

Result<fs::path> xdg_config_home(const EnvLookup& env, const PasswdHomeLookup& pw) {
    return base_dir(env, pw, "XDG_CONFIG_HOME", ".config");
}

Result<fs::path> xdg_cache_home(const EnvLookup& env, const PasswdHomeLookup& pw) {
    return base_dir(env, pw, "XDG_CACHE_HOME", ".cache");
}

// Every line is read and the last usable match wins. After leading blanks the key must be
// followed, past blanks, by '=', so "XDG_DOCUMENTS_DIRX=..." does not match "XDG_DOCUMENTS_DIR".
// Only $HOME, $HOME/... and absolute values are taken; other values are skipped.
std::optional<fs::path> parse_user_dirs(std::string_view text, std::string_view key,
                                        const fs::path& home) {
    std::optional<fs::path> found;
    std::size_t start = 0;
    // Using <= also reads a last line that has no newline. After a final newline the extra empty
    // line matches no non-empty key.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim_left(text.substr(start, end - start));
        start = end + 1;
        if (line.substr(0, key.size()) != key) continue;
        line = trim_left(line.substr(key.size()));
        if (line.empty() || line.front() != '=') continue;
        auto value = quoted_value(trim_left(line.substr(1)));
        if (!value) continue;
        const std::string_view v = *value;
        if (v == "$HOME") {
            found = home;
        } else if (v.substr(0, 6) == "$HOME/") {
            const auto rel = v.substr(6);
            // "$HOME/" with nothing after it is home itself.
            found = rel.empty() ? home : home / rel;
        } else if (!v.empty() && v.front() == '/') {
            found = fs::path(v);
        }
    }
    return found;
}

namespace {

// `key` of user-dirs.dirs in the config home, else home / fallback.
Result<fs::path> user_dir(const EnvLookup& env, const PasswdHomeLookup& pw, std::string_view key,
                          const char* fallback) {
    // Home is needed first because entries are relative to it. A config home that cannot be found,
    // a file that cannot be read, or no usable entry silently falls back.
    auto home = home_dir(env, pw);
    if (!home) return home.error();
    if (auto config = xdg_config_home(env, pw)) {
        if (auto text = read_whole_file(*config / "user-dirs.dirs")) {
            if (auto p = parse_user_dirs(*text, key, *home)) return *p;
        }
    }
    // An empty fall-back name means home itself.
    return *fallback ? *home / fallback : *home;
}

}  // namespace

Result<fs::path> xdg_documents_dir(const EnvLookup& env, const PasswdHomeLookup& pw) {
    return user_dir(env, pw, "XDG_DOCUMENTS_DIR", "Documents");
}

// Without an entry the download folder is the home folder itself, as
// xdg-user-dirs has it.
Result<fs::path> xdg_download_dir(const EnvLookup& env, const PasswdHomeLookup& pw) {
    return user_dir(env, pw, "XDG_DOWNLOAD_DIR", "");
}

Result<fs::path> xdg_runtime_dir(const EnvLookup& env, const PasswdHomeLookup& pw) {
    if (auto p = absolute_var(env, "XDG_RUNTIME_DIR")) return *p;
    auto cache = xdg_cache_home(env, pw);
    if (!cache) return cache.error();
    // Example: uid 1000 with XDG_CACHE_HOME and XDG_RUNTIME_DIR unset gives ~/.cache/runtime-1000.
    return *cache / ("runtime-" + std::to_string(::getuid()));
}

// Read the real process environment at each call.
Result<fs::path> xdg_data_home() { return xdg_data_home(process_env); }
Result<fs::path> xdg_config_home() { return xdg_config_home(process_env); }
Result<fs::path> xdg_cache_home() { return xdg_cache_home(process_env); }
Result<fs::path> xdg_documents_dir() { return xdg_documents_dir(process_env); }
Result<fs::path> xdg_download_dir() { return xdg_download_dir(process_env); }
Result<fs::path> xdg_runtime_dir() { return xdg_runtime_dir(process_env); }

}  // namespace platform::linux_impl
