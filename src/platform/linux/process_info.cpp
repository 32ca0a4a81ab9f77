/*
 * Reads the process's own start details: the argument list from the NUL-separated bytes of
 * /proc/self/cmdline, the working folder from getcwd made into valid UTF-8, and the executable's
 * link target. Both buffer readers start at 256 bytes and double on each retry. They give up with
 * an empty string past 1 MiB or on any other failure.
 */
#include "platform/linux/process_info.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/text/utf8.h"

namespace platform::linux_impl {

std::vector<std::string> parse_cmdline(std::string_view raw) {
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        // A last argument without its own NUL still counts. A trailing NUL adds no empty argument
        // because start then equals the size, but two NULs in a row give an empty one.
        std::size_t end = raw.find('\0', start);
        if (end == std::string_view::npos) end = raw.size();
        const auto arg = raw.substr(start, end - start);
        if (platform::is_valid_utf8(arg)) args.emplace_back(arg);
        start = end + 1;
    }
    return args;
}

std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_cmdline(raw);
}

std::string current_dir_lossy() {
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            // getcwd writes a terminating NUL, so the text ends at the first NUL.
            buf.resize(buf.find('\0'));
            return utf8_lossy(buf);
        }
        // Only ERANGE, a buffer too small, is worth a larger try.
        if (errno != ERANGE || buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string executable_path() {
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink writes no NUL and cuts silently, so a result that fills the whole buffer may be
        // cut and only n < size counts as whole.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

}  // namespace platform::linux_impl
