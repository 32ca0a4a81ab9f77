#pragma once
// A web view for unit tests: work handed to it waits until the test runs it,
// as the main thread would, and prints are recorded for the test to finish
// with either outcome, or never.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/print.h"
#include "platform/result.h"

namespace platform::testing {

class FakeWebView : public WebView {
public:
    struct Print {
        PrintPage page;
        PrintDone done;
    };

    // Work from Window::with_web_view; any thread.
    void queue(std::function<void(WebView&)> work);
    // Waits until `count` pieces of work are queued, then runs them in order
    // on the calling thread. False when they did not come in time.
    bool run_queued(std::size_t count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits as run_queued does, then destroys the work uncalled.
    bool drop_queued(std::size_t count = 1,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Checks the page as the real backends do; a refused page is not recorded.
    Status print(const PrintPage& page, PrintDone done) override;

    // Accepted prints, in order; only touched by the thread that runs the work.
    std::vector<Print> prints;
    // Pages refused by print(), for tests that look at what was asked.
    std::vector<PrintPage> refused;

private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::function<void(WebView&)>> work_;

    std::deque<std::function<void(WebView&)>> take(std::size_t count,
                                                   std::chrono::milliseconds timeout);
};

}  // namespace platform::testing
