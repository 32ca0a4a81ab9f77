/*
 * Tests the file helpers in a fresh mkdtemp folder for each test: read_text_file and
 * read_whole_file, write_file_atomically, is_temporary_of and remove_stale_temporaries. contents
 * reads a file back, and entries counts the folder's top-level entries so that a left-over
 * temporary file shows up. FifoRelease bounds how long a read can hang on a FIFO. StaleTemporaries
 * adds plant, which creates files with a back-dated write time.
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "norvel-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    // This remove_all overload throws on failure.
    void TearDown() override { fs::remove_all(root); }

    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t entries() const {
        // Counts only the top level; subfolders are not entered.
        return static_cast<size_t>(std::distance(fs::directory_iterator(root), {}));
    }

    fs::path root;
};

TEST_F(Files, ReadsWholeFileAsText) {
    // "çay" is 4 bytes, so the explicit length 6 keeps the NUL and newline. The text must come
    // back with its NUL intact.
    const std::string text = std::string("çay\0\n", 6) + std::string(20000, 'a');
    std::ofstream(root / "f", std::ios::binary) << text;
    auto read = read_text_file(root / "f");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), text);

    // A temporary ofstream creates an empty file.
    std::ofstream(root / "empty", std::ios::binary);
    auto empty = read_text_file(root / "empty");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), "");
}

TEST_F(Files, ReadFailures) {
    auto missing = read_text_file(root / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

    // The byte 0xE9 is not valid UTF-8, so text reading fails while the raw read returns the bytes
    // as they are.
    std::ofstream(root / "latin1", std::ios::binary) << "caf\xE9";
    EXPECT_FALSE(read_text_file(root / "latin1").ok());
    auto bytes = read_whole_file(root / "latin1");
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), "caf\xE9");
}

// Opens the FIFO's writing end once `done` is set or after three seconds, so
// that a reader stuck in open() comes back.
class FifoRelease {
public:
    // The thread waits up to 3 s for done_. If done_ is not set by then, it opens the FIFO for
    // writing about every 20 ms, up to 100 times. A non-blocking write open only succeeds once a
    // reader is waiting, so a reader stuck in open() is released. The lock is dropped around each
    // attempt, so the destructor can set done_.
    explicit FifoRelease(fs::path fifo)
        : thread_([this, fifo = std::move(fifo)] {
              std::unique_lock lock(mutex_);
              if (cv_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; })) return;
              for (int i = 0; i < 100 && !done_; ++i) {
                  lock.unlock();
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  lock.lock();
              }
          }) {}
    // done_ is set under the lock before notify_all so the wake-up cannot be missed. The join
    // means the thread never outlives the test scope.
    ~FifoRelease() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// A FIFO, a device or a folder in a state file's place reads as a missing
// file, at once, and stays where it is.
TEST_F(Files, WhatIsNoRegularFileReadsAsMissing) {
    // The cases are a FIFO, a symlink to it, the folder itself, a symlink to the folder, and a
    // device.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_directory_symlink(root, root / "folder-link");
    fs::create_symlink(root / "fifo", root / "fifo-link");
    const fs::path cases[] = {root / "fifo", root / "fifo-link", root, root / "folder-link",
                              "/dev/null"};
    const std::string missing = platform::os_error(ENOENT).message;
    for (const auto& path : cases) {
        SCOPED_TRACE(path.string());
        const auto started = std::chrono::steady_clock::now();
        std::optional<platform::Result<std::string>> read;
        {
            // The releaser lives only around the read. The under-2 s check then shows the read
            // returned on its own, since the release would only come after 3 s.
            FifoRelease release(root / "fifo");
            read.emplace(read_text_file(path));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        ASSERT_FALSE(read->ok());
        EXPECT_EQ(read->error().message, missing);
        EXPECT_FALSE(read_whole_file(path).ok());
    }
    // The FIFO is still there afterwards.
    EXPECT_TRUE(fs::is_fifo(root / "fifo"));
}

TEST_F(Files, WriteCreatesAndReplacesWithoutLeftovers) {
    const fs::path target = root / "pencere.json";
    // Writing the shorter text after the longer one shows that the old file is replaced, not
    // overwritten in part. Empty content is allowed as well.
    ASSERT_TRUE(write_file_atomically(target, "first, and longer").ok());
    EXPECT_EQ(contents(target), "first, and longer");
    ASSERT_TRUE(write_file_atomically(target, "second").ok());
    EXPECT_EQ(contents(target), "second");
    ASSERT_TRUE(write_file_atomically(target, "").ok());
    EXPECT_EQ(contents(target), "");
    EXPECT_EQ(entries(), 1u) << "no temporary file left behind";
}

TEST_F(Files, WriteFailures) {
    auto no_folder = write_file_atomically(root / "missing" / "f", "x");
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error().message, "No such file or directory (os error 2)");

    // A folder of that name cannot be replaced by a file.
    fs::create_directories(root / "taken" / "inside");
    EXPECT_FALSE(write_file_atomically(root / "taken", "x").ok());
    EXPECT_TRUE(fs::is_directory(root / "taken" / "inside"));
    // Only "taken" may remain, so no temporary file is left.
    EXPECT_EQ(entries(), 1u) << "no temporary file left behind";
}

TEST_F(Files, WriteThatFailsHalfwayKeepsTheOldFile) {
    const fs::path target = root / "pencere.json";
    ASSERT_TRUE(write_file_atomically(target, "old content").ok());

    // Root ignores permissions, so make the write itself fail: a file-size
    // limit cuts it off after a few bytes with EFBIG.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the limit gives EFBIG instead of killing the test process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Four bytes is below the length of the new text, so the write fails partway through.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = write_file_atomically(target, "new content that does not fit");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "File too large (os error 27)");
    EXPECT_EQ(contents(target), "old content");
    EXPECT_EQ(entries(), 1u) << "the partial temporary file is removed";
}

}  // namespace

namespace {

// A match is "." + target + "." + exactly six ASCII letters or digits. The cases show that the
// match is case-sensitive and that any other prefix, suffix or separator fails.
TEST(TemporaryNames, OnlyTheExactFormOfTheTargetMatches) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".pencere.json.AbC123", true},
        {".pencere.json.000000", true},
        {".pencere.json.zzzzzz", true},
        {".pencere.json.AbC12", false},    // five
        {".pencere.json.AbC1234", false},  // seven
        {".pencere.json.AbC-23", false},
        {".pencere.json.AbC 23", false},
        {".pencere.json.", false},
        {"pencere.json.AbC123", false},  // not hidden
        {".pencere.jsonxAbC123", false},
        {"..pencere.json.AbC123", false},
        {".Pencere.json.AbC123", false},
        {".pencere.json.bak.AbC123", false},
        {".other.json.AbC123", false},
        {"pencere.json", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_temporary_of(c.name, "pencere.json"), c.ours);
    }
}

class StaleTemporaries : public Files {
protected:
    // A file last written `age` ago.
    fs::path plant(const std::string& name, std::chrono::seconds age) {
        const fs::path p = root / name;
        // Truncated JSON stands for a half-written save.
        std::ofstream(p) << "{\"x\":";
        fs::last_write_time(p, fs::file_time_type::clock::now() - age);
        return p;
    }
};

// A 600 s old temporary goes, but a 5 s old one stays. Names of the wrong length, non-hidden names
// and other targets stay. A folder of the right form, a file in a subfolder, and a symlink
// together with the file it points at are all left alone.
TEST_F(StaleTemporaries, OnlyOldTemporariesOfTheNamedTargetsGo) {
    using std::chrono::seconds;
    const seconds old{600};
    const std::vector<fs::path> gone = {
        plant(".pencere.json.AbC123", old),
        plant(".ilk-acilis.x9Y8z7", old),
    };
    const std::vector<fs::path> kept = {
        plant("pencere.json", old),
        plant(".pencere.json.Fresh1", seconds{5}),  // a save that may still be running
        plant(".pencere.json.AbC12", old),
        plant(".pencere.json.AbC1234", old),
        plant("pencere.json.AbC123", old),
        plant(".notes.txt.AbC123", old),
    };
    fs::create_directory(root / ".pencere.json.Dir123");
    fs::create_directory(root / "sub");
    const fs::path nested = root / "sub" / ".pencere.json.Sub123";
    std::ofstream(nested) << "x";
    fs::last_write_time(nested, fs::file_time_type::clock::now() - old);
    // A symlink of that name goes nowhere, nor does what it points at.
    const fs::path outside = plant("outside", old);
    fs::create_symlink(outside, root / ".pencere.json.Lnk123");

    remove_stale_temporaries(root, {"pencere.json", "ilk-acilis"});

    // symlink_status checks that no entry of any kind remains at the path.
    for (const auto& p : gone) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(root / ".pencere.json.Dir123"));
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_TRUE(fs::is_symlink(root / ".pencere.json.Lnk123"));
    EXPECT_TRUE(fs::exists(outside));

    // A missing folder is no error.
    remove_stale_temporaries(root / "missing", {"pencere.json"});
}

}  // namespace
