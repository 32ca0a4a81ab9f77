// Backup save benchmark: four 10 MB exports saved through handle_invoke on
// the test backend, against the floor of decoding and writing the same four
// files with coreutils' base64 -d. Prints both, their ratio and the peak
// resident memory of the save against the request's size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/handler.h"
#include "platform/testing/fake_app.h"
#include "test_base64.h"

// posix_spawnp below passes this environment to the base64 child, so it runs with the benchmark's
// own environment.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Decimal bytes per raw export, not MiB; the byte counts reported below use it, so ten iterations
// of four files count 400,000,000 bytes.
constexpr size_t kFileBytes = 10 * 1000 * 1000;
// Entry i names encoded[i], both in the save request and as the floor's output file, so the two
// lists stay in the same order.
const char* const kNames[] = {"Norvel-Satis-Listesi-1.xlsx", "Norvel-Alis-Listesi-1.xlsx",
                              "Norvel-Aksesuar-Stok-1.xlsx", "Norvel-Aksesuar-Satis-1.xlsx"};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The prepared inputs, made once: the Base64 texts on disk for base64 -d.
struct Inputs {
    // The process id keeps runs side by side out of each other's folder; the save's documents
    // folders also live under it and are removed with it.
    fs::path root = fs::temp_directory_path() / ("norvel-backup-bench-" + std::to_string(getpid()));
    std::vector<fs::path> encoded;
    Inputs() {
        fs::remove_all(root);
        fs::create_directories(root / "floor");
        // A fixed seed makes every run encode the same bytes, so timings compare across runs.
        std::mt19937_64 random(42);
        for (const char* name : kNames) {
            std::string bytes(kFileBytes, '\0');
            // Eight bytes per draw; 10,000,000 is a multiple of eight (1,250,000 draws), so no
            // trailing byte stays zero.
            for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
                uint64_t v = random();
                std::memcpy(&bytes[i], &v, 8);
            }
            encoded.push_back(root / (std::string(name) + ".b64"));
            std::ofstream(encoded.back(), std::ios::binary) << base64_encode(bytes);
        }
    }
    ~Inputs() { fs::remove_all(root); }

    // The request as the bridge hands it over: its only copy.
    json request() const {
        // The texts are read from disk on every call, so each request owns fresh strings and
        // nothing of an earlier, moved-out request is reused.
        json files = json::array();
        for (size_t i = 0; i < encoded.size(); ++i)
            files.push_back(json{{"name", kNames[i]}, {"data", read_file(encoded[i])}});
        return json{{"files", std::move(files)}};
    }
    // Only the Base64 texts' sizes, without JSON keys or names; this is the figure the peak memory
    // is compared against.
    size_t request_bytes() const {
        size_t total = 0;
        for (const auto& path : encoded) total += fs::file_size(path);
        return total;
    }
};

// Built once, on first use; its destructor runs at exit and removes the whole folder.
Inputs& inputs() {
    static Inputs shared;
    return shared;
}

// Turns the responder's callbacks into a future: an empty string means resolved, any other text is
// the rejection, and the promise accepts one value only.
class Waiter : public platform::Responder {
public:
    std::promise<std::string> done;
    void resolve(json) override { done.set_value(""); }
    void reject(std::string error) override { done.set_value(error); }
};

void save_once(platform::testing::FakeApp& app, json request) {
    auto waiter = std::make_shared<Waiter>();
    auto answer = waiter->done.get_future();
    // The request is moved in, so while the save runs the call holds its only copy, as it would
    // coming from the bridge.
    platform::Invoke call{"backup_save", std::move(request), nullptr, &app, waiter};
    handle_invoke(std::move(call));
    // Blocks until a responder callback fires, whether handle_invoke answered before returning or
    // later.
    std::string error = answer.get();
    if (!error.empty()) throw std::runtime_error("backup_save failed: " + error);
}

// base64 -d < in > out, waited for.
void decode_with_coreutils(const fs::path& in, const fs::path& out, bool flush) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin is the Base64 text and stdout the output file, truncated first so the
    // previous iteration's file is replaced.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char arg0[] = "base64", arg1[] = "-d";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "base64", &actions, nullptr, argv, environ) != 0)
        throw std::runtime_error("base64 could not start");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("base64 -d failed");
    // The flushed variant adds one fsync per output, so its floor includes getting the decoded
    // bytes to disk.
    if (flush) {
        int fd = ::open(out.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BackupSave(benchmark::State& state) {
    platform::testing::FakeApp app;
    app.documents = inputs().root / "documents";
    for (auto _ : state) {
        // The request is built before start, so reading the texts from disk stays outside the
        // measured time.
        json request = inputs().request();
        auto start = std::chrono::steady_clock::now();
        save_once(app, std::move(request));
        state.SetIterationTime(seconds_since(start));
    }
    // Counts decoded bytes, not Base64 text: 10 iterations × 4 × 10,000,000 = 400,000,000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * kFileBytes));
}

void floor(benchmark::State& state, bool flush) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < inputs().encoded.size(); ++i)
            decode_with_coreutils(inputs().encoded[i], inputs().root / "floor" / kNames[i], flush);
        state.SetIterationTime(seconds_since(start));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 4 * kFileBytes));
}
void BM_FloorBase64Decode(benchmark::State& state) { floor(state, false); }
void BM_FloorBase64DecodeFlushed(benchmark::State& state) { floor(state, true); }

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line starting with the field matches; stol skips the spaces after the field name and
        // stops at the kB unit, so "VmRSS:   51200 kB" gives 51200.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Resident memory while one save runs, above what the process held before
// the request was made; the request itself counts.
void print_peak_memory() {
    platform::testing::FakeApp app;
    app.documents = inputs().root / "documents-memory";
    const long before = status_kib("VmRSS:");
    json request = inputs().request();
    // before is read ahead of building the request and the reset comes after it, so the request's
    // own memory is part of the reported peak.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    save_once(app, std::move(request));
    // Both figures are KiB: before 20,000 and VmHWM 122,400 give 102,400 KiB, printed as 100.0
    // MiB.
    const double peak = static_cast<double>(status_kib("VmHWM:") - before);
    const double request_mib = static_cast<double>(inputs().request_bytes()) / (1024.0 * 1024.0);
    std::printf("peak resident memory of the save: %.1f MiB for a %.1f MiB request (%.2f x)\n",
                peak / 1024.0, request_mib, peak / 1024.0 / request_mib);
}

// Prints the save against each floor from the benchmark's own figures.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only per-iteration runs are kept, not aggregates such as mean or median, keyed by full run
    // name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double save = find("BM_BackupSave");
        const double plain = find("BM_FloorBase64Decode");
        const double flushed = find("BM_FloorBase64DecodeFlushed");
        std::printf("save of 4 x 10 MB: %.1f ms\n", save);
        std::printf("floor, base64 -d: %.1f ms (ratio %.2f)\n", plain, save / plain);
        std::printf("floor, base64 -d and fsync of each file: %.1f ms (ratio %.2f)\n", flushed,
                    save / flushed);
    }

private:
    std::map<std::string, double> times_;
    // Matches the name followed by a slash, because full names carry suffixes such as
    // /iterations:10/manual_time; the slash keeps BM_FloorBase64Decode from matching
    // BM_FloorBase64DecodeFlushed. Returns 0 when no run matches.
    double find(const std::string& prefix) const {
        for (const auto& [name, value] : times_) {
            if (name.rfind(prefix + "/", 0) == 0) return value;
        }
        return 0;
    }
};

}  // namespace

BENCHMARK(BM_BackupSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FloorBase64Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FloorBase64DecodeFlushed)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after the benchmarks in the same process; subtracting the resident size measured
    // beforehand keeps what they left behind out of the figure.
    print_peak_memory();
    benchmark::Shutdown();
    return 0;
}
