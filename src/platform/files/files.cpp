#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/files/stale_files.h"
#include "platform/text/utf8.h"

namespace {

constexpr std::size_t kTemporaryRandomChars = 6;  // the XXXXXX of mkostemp

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Closes on every path out, keeping the errno of the failure that matters.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

namespace {

// Writes every byte, flushes them to disk and closes; false with errno set.
bool write_sync_close(Fd& file, std::string_view bytes) {
    if (!write_all(file.fd, bytes) || ::fsync(file.fd) != 0) return false;
    return ::close(std::exchange(file.fd, -1)) == 0;
}

}  // namespace

platform::Result<std::string> read_whole_file(const std::filesystem::path& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for good.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return platform::os_error(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return platform::os_error(errno);
    if (!S_ISREG(info.st_mode)) return platform::os_error(ENOENT);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::os_error(errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

platform::Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto text = read_whole_file(path);
    if (text && !platform::is_valid_utf8(*text)) return platform::os_error(EILSEQ);
    return text;
}

platform::Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // Hidden and unique, so a left-over never looks like one of our files;
    // is_temporary_of knows this form.
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();

    Fd file{::mkostemp(temp.data(), O_CLOEXEC)};
    if (file.fd < 0) return platform::os_error(errno);

    auto fail = [&temp] {
        int saved = errno;
        ::unlink(temp.c_str());
        return platform::os_error(saved);
    };
    // fsync before the rename: otherwise a crash soon after can leave the new
    // name pointing at an empty file on some file systems.
    if (!write_sync_close(file, bytes)) return fail();
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail();
    return {};
}

platform::Status write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) return platform::os_error(errno);
    if (!write_sync_close(file, bytes)) return platform::os_error(errno);
    return {};
}

platform::Status make_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return platform::os_error(ec);
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool is_temporary_of(std::string_view file_name, std::string_view target_name) {
    const std::size_t prefix = 1 + target_name.size() + 1;
    if (file_name.size() != prefix + kTemporaryRandomChars) return false;
    if (file_name.front() != '.' || file_name.substr(1, target_name.size()) != target_name ||
        file_name[prefix - 1] != '.')
        return false;
    for (char c : file_name.substr(prefix)) {
        if (!is_alnum(c)) return false;
    }
    return true;
}

void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::initializer_list<std::string_view> target_names) {
    platform::remove_stale_files(folder, [target_names](std::string_view name) {
        for (std::string_view target : target_names) {
            if (is_temporary_of(name, target)) return true;
        }
        return false;
    });
}
