/*
 * Manages one per-user XDG autostart entry. enable() builds the file text with desktop_entry_text,
 * whose Exec line comes from desktop_exec_quote, and writes it through a uniquely named hidden
 * sibling that is then renamed over the entry. is_enabled() reads the file back and lets
 * desktop_entry_is_on judge its Hidden and X-GNOME-Autostart-enabled keys; disable() unlinks it.
 * Temporaries left by an interrupted write match is_entry_temporary and are swept by
 * remove_stale_temporaries, so the name built in replace_file and that parser must change
 * together.
 */
#include "platform/linux/autostart_xdg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "platform/files/files.h"
#include "platform/files/stale_files.h"

namespace platform::linux_impl {
namespace fs = std::filesystem;

namespace {

// These characters force an Exec argument into double quotes, and so does an empty argument. '%'
// is not listed because it is doubled whether or not the argument is quoted.
constexpr std::string_view kReserved = " \t\n\r\"'\\><~|&;$*?#`()";

// The string-value escapes of the key-file format, undone by the reader
// before it looks at the Exec quoting.
std::string key_file_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// write may take only part of the buffer, hence the loop. EINTR retries without consuming data;
// any other error stops with its errno.
Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes `text` to a fresh file beside `target` and renames it over
// `target`, so a reader sees the old entry or the new one, never a part.
Status replace_file(const fs::path& target, std::string_view text) {
    // Up to 16 names are tried until O_EXCL creates one. EEXIST is a collision and gets a fresh
    // random suffix; any other open error ends at once.
    std::random_device rd;
    fs::path tmp;
    int fd = -1;
    for (int tries = 0; tries < 16 && fd < 0; ++tries) {
        char suffix[32];
        // is_entry_temporary knows this form.
        std::snprintf(suffix, sizeof suffix, ".%ld.%08x", static_cast<long>(::getpid()), rd());
        // For target app.desktop and pid 1234 this gives ".app.desktop.1234." followed by the hex
        // of rd().
        tmp = target.parent_path() / ("." + target.filename().string() + suffix);
        // With O_CREAT|O_EXCL the open fails on any existing name, symlinks included. Mode 0644
        // leaves the entry readable by the session.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) return os_error(errno);
    }
    if (fd < 0) return os_error(EEXIST);

    Status st = write_all(fd, text);
    // fsync runs before the rename, so the data is on disk before the entry name points at it.
    if (st && ::fsync(fd) != 0) st = os_error(errno);
    // close runs even after a failure so the descriptor is released; its own error is kept only
    // when nothing failed earlier.
    if (::close(fd) != 0 && st) st = os_error(errno);
    if (st && ::rename(tmp.c_str(), target.c_str()) != 0) st = os_error(errno);
    // On any failure the temporary is removed; after a successful rename nothing is left under
    // tmp.
    if (!st) ::unlink(tmp.c_str());
    return st;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    for (char c : s) {
        if (!pred(c)) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// All-whitespace input gives an empty view; otherwise the span runs from the first to the last
// non-space character.
std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// A key-file boolean as GLib reads it; anything else is no answer.
std::optional<bool> key_file_boolean(std::string_view value) {
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    return std::nullopt;
}

}  // namespace

// The length test comes first so the substr and index below stay in range. Example:
// ".app.desktop.1234.abcdef01" with entry "app.desktop" leaves rest "1234.abcdef01", pid "1234"
// and random "abcdef01", which gives true.
bool is_entry_temporary(std::string_view file_name, std::string_view entry_name) {
    if (file_name.size() < 1 + entry_name.size() + 1 || file_name.front() != '.' ||
        file_name.substr(1, entry_name.size()) != entry_name ||
        file_name[1 + entry_name.size()] != '.')
        return false;
    const std::string_view rest = file_name.substr(2 + entry_name.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view pid = rest.substr(0, dot);
    const std::string_view random = rest.substr(dot + 1);
    // A second dot in rest falls into random and fails is_lower_hex.
    return !pid.empty() && all_of(pid, is_digit) && random.size() == 8 &&
           all_of(random, is_lower_hex);
}

std::string desktop_exec_quote(std::string_view arg) {
    // Example: "50% off" has a space, so it becomes "\"50%% off\""; "a%b" has no reserved
    // character and stays unquoted as "a%%b".
    const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
    std::string exec;
    if (quote) exec.push_back('"');
    for (char c : arg) {
        if (c == '%') {
            exec += "%%";
            continue;
        }
        // Only these four get a backslash, and only inside quotes; an unquoted argument holds no
        // reserved character.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec.push_back('\\');
        exec.push_back(c);
    }
    if (quote) exec.push_back('"');
    // Example: a"b is quoted to "a\"b", and the key-file pass doubles that backslash, so the file
    // holds "a\\"b".
    return key_file_escape(exec);
}

// In the shell form, the program path arrives as $0 and the arguments as $@, so exec "$0" "$@"
// runs the program with the same argv as the direct form.
std::string desktop_entry_text(const std::string& name, const std::string& exe_path,
                               const std::vector<std::string>& args) {
    // GLib looks for the program before it undoes "%%", so it refuses an
    // entry whose program has a '%': such a path starts through the shell,
    // as its first argument.
    std::string exec = exe_path.find('%') == std::string::npos
                           ? desktop_exec_quote(exe_path)
                           : "/bin/sh -c " + desktop_exec_quote("exec \"$0\" \"$@\"") + ' ' +
                                 desktop_exec_quote(exe_path);
    // Each argument is quoted on its own and separated from the previous one by a single space.
    for (const auto& a : args) {
        exec.push_back(' ');
        exec += desktop_exec_quote(a);
    }
    // The name is escaped once and used for both Name and Comment; Comment adds " startup script".
    const std::string n = key_file_escape(name);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           n +
           "\n"
           "Comment=" +
           n +
           " startup script\n"
           "Exec=" +
           exec +
           "\n"
           "StartupNotify=false\n"
           "Terminal=false\n";
}

XdgAutostart::XdgAutostart(fs::path config_home, std::string name, std::string exe_path,
                           std::vector<std::string> args)
    : config_home_(std::move(config_home)),
      name_(std::move(name)),
      exe_path_(std::move(exe_path)),
      args_(std::move(args)) {}

// Example: config home ~/.config and name app give ~/.config/autostart/app.desktop.
fs::path XdgAutostart::entry_path() const {
    return config_home_ / "autostart" / (name_ + ".desktop");
}

// The answer starts as on, so a file with neither key, or with values other than true/false/1/0,
// counts as on. Keys count only inside [Desktop Entry]; any other group header stops reading until
// that group appears again.
bool desktop_entry_is_on(std::string_view text) {
    bool hidden = false;
    bool enabled = true;
    bool in_entry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // When end is npos the last line has no newline; it is taken whole and the loop then ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trim(line);
        // Lines are trimmed first, so an indented '#' line is a comment too.
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!in_entry || eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::optional<bool> value = key_file_boolean(trim(line.substr(eq + 1)));
        // The last of a key counts, as when the session reads it.
        if (key == "Hidden" && value) hidden = *value;
        if (key == "X-GNOME-Autostart-enabled" && value) enabled = *value;
    }
    // Hidden=true turns the entry off even when X-GNOME-Autostart-enabled=true; either key alone
    // is enough.
    return !hidden && enabled;
}

Result<bool> XdgAutostart::is_enabled() {
    // Unreadable, a FIFO or a folder: no session starts it either.
    auto text = read_whole_file(entry_path());
    // A read failure becomes false rather than an error, so this Result always carries a bool.
    return text && desktop_entry_is_on(*text);
}

Status XdgAutostart::enable() {
    // The folder must exist first, because replace_file creates its temporary inside it.
    if (auto made = make_folders(config_home_ / "autostart"); !made) return made.error();
    return replace_file(entry_path(), desktop_entry_text(name_, exe_path_, args_));
}

void XdgAutostart::remove_stale_temporaries() const {
    // The predicate accepts only temporaries of this entry's file name, so other files in
    // autostart are not matched.
    const std::string entry_name = entry_path().filename().string();
    remove_stale_files(entry_path().parent_path(), [&entry_name](std::string_view name) {
        return is_entry_temporary(name, entry_name);
    });
}

// A missing entry counts as success, so disable() can be repeated.
Status XdgAutostart::disable() {
    // ENOTDIR: a config home that is no folder holds no entry either.
    if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        return os_error(errno);
    return {};
}

}  // namespace platform::linux_impl
