// Signature benchmark: the time to verify a 50 MB package with our minisign
// verifier, beside the minisign command's own verification of the same file
// in the same run. Prints the median of several runs of each.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/updater/minisign.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kPackageBytes = 50u * 1000u * 1000u;
// Seven runs; the median is the fourth sorted time, at index 7 / 2 = 3.
constexpr int kRuns = 7;

std::string slurp(const fs::path& p) {
    std::string bytes(fs::file_size(p), '\0');
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        // Trims the string to the byte count fread actually returned.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// Returns system's raw wait status, so only 0 counts as success.
int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Sorts a copy; with an even count it would pick the upper of the two middle values.
double median_ms(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class F>
std::vector<double> time_runs(F&& run) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        // A failed verification ends the program, so a time is never printed for runs that did not
        // verify.
        if (!run()) {
            std::fprintf(stderr, "verification failed\n");
            std::exit(1);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

}  // namespace

int main() {
    const fs::path dir =
        fs::temp_directory_path() / ("norvel-verify-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string pub = (dir / "key.pub").string(), key = (dir / "key.sec").string();
    const std::string pkg = (dir / "package.run").string(), sig = pkg + ".minisig";

    std::vector<uint8_t> package(kPackageBytes);
    std::mt19937_64 random(42);
    // Fixed seed, keeping the low byte of each 64-bit draw, so every run signs the same package.
    for (auto& byte : package) byte = static_cast<uint8_t>(random());
    std::ofstream(pkg, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()),
               static_cast<std::streamsize>(package.size()));

    // -W makes a key without a password, so the signing step never prompts; output goes to
    // /dev/null to keep the printed figures readable.
    if (shell("minisign -G -W -q -p " + pub + " -s " + key + " >/dev/null") != 0 ||
        shell("minisign -S -q -s " + key + " -m " + pkg + " -x " + sig + " >/dev/null") != 0) {
        std::fprintf(stderr, "minisign could not make the key or the signature\n");
        return 1;
    }
    const auto public_key = platform::parse_minisign_public_key(slurp(pub));
    const std::string signature = slurp(sig);
    if (!public_key) return 1;

    // Verification alone, on the package already in memory.
    const auto ours = time_runs(
        [&] { return platform::verify_minisign(package, signature, public_key.value(), 0).ok(); });
    // Adds reading the file into a fresh buffer on each run, work that minisign -V also has to do.
    const auto ours_with_read = time_runs([&] {
        const std::string bytes = slurp(pkg);
        return platform::verify_minisign(
                   {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, signature,
                   public_key.value(), 0)
            .ok();
    });
    const std::string command = "minisign -V -q -p " + pub + " -m " + pkg + " -x " + sig;
    // Each run also starts a shell and the minisign process.
    const auto theirs = time_runs([&] { return shell(command) == 0; });

    std::printf("verify a %zu-byte package (median of %d runs):\n", kPackageBytes, kRuns);
    std::printf("  ours, bytes in memory:       %8.1f ms\n", median_ms(ours));
    std::printf("  ours, read into a new buffer: %7.1f ms\n", median_ms(ours_with_read));
    std::printf("  minisign -V on the same file: %7.1f ms\n", median_ms(theirs));
    fs::remove_all(dir);
    return 0;
}
