/*
 * FakeWebView queues web-view work from any thread under a mutex. The test thread waits until a
 * given number of pieces has arrived, then runs or drops the whole batch. print validates each
 * page with check_print_page and records it as accepted or refused.
 */
#include "platform/testing/fake_web_view.h"

#include <utility>

namespace platform::testing {

void FakeWebView::queue(std::function<void(WebView&)> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    queued_.notify_all();
}

std::deque<std::function<void(WebView&)>> FakeWebView::take(std::size_t count,
                                                            std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // On timeout, take returns empty and leaves the queue untouched. Otherwise it takes everything
    // queued, which may be more than count.
    if (!queued_.wait_for(lock, timeout, [&] { return work_.size() >= count; })) return {};
    return std::exchange(work_, {});
}

bool FakeWebView::run_queued(std::size_t count, std::chrono::milliseconds timeout) {
    auto work = take(count, timeout);
    for (auto& piece : work) piece(*this);
    return work.size() >= count;
}

bool FakeWebView::drop_queued(std::size_t count, std::chrono::milliseconds timeout) {
    return take(count, timeout).size() >= count;
}

Status FakeWebView::print(const PrintPage& page, PrintDone done) {
    Status checked = check_print_page(page);
    if (!checked) {
        refused.push_back(page);
        return checked;
    }
    prints.push_back({page, std::move(done)});
    return {};
}

}  // namespace platform::testing
