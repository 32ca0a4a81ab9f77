/*
 * Exercises the silent-print path against a fake window and web view. check_print_page decides
 * which page sizes and margins a backend takes. print_silent hands a page to the window's main
 * thread, where the fake web view records each started print together with a done callback that
 * the test calls to end it. Answers collects what one call reports: a successful Status becomes
 * "null" and a failure becomes its message. Printing ties one fake app, its "main" window and
 * those queued hand-overs together, and each test drives one way a call ends: outcome, refusal,
 * lost sender or time-out.
 */
#include "commands/print_silent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/handler.h"
#include "platform/print.h"
#include "platform/testing/fake_app.h"

using namespace std::chrono_literals;
using nlohmann::json;
using platform::Error;
using platform::PrintPage;
using platform::Status;
using platform::testing::FakeApp;
using platform::testing::FakeWindow;

namespace {

// The answers one call gives, as the page would see them.
class Answers {
public:
    // The returned callback captures this, so the Answers must outlive every call that may still
    // report through it. Each report is appended under the mutex and then wakes any waiter.
    std::function<void(const Status&)> sink() {
        return [this](const Status& status) {
            {
                std::lock_guard lock(mutex_);
                // A Status that converts to true is a success and reads "null", which is what the
                // page receives; any other Status is recorded as its error message.
                answers_.push_back(status ? std::string("null") : status.error().message);
            }
            changed_.notify_all();
        };
    }
    // The first answer, or nothing within the time.
    std::optional<std::string> wait(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        // The predicate form ignores spurious wake-ups and returns at once when an answer is
        // already stored. Only the first answer is returned even if more arrive, so tests that
        // must prove a call was answered once compare all().size() instead.
        if (!changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); })) return {};
        return answers_.front();
    }
    std::vector<std::string> all() {
        // Returns a copy taken under the lock, so a caller can inspect it while sinks keep
        // appending.
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> answers_;
};

// The page's command through the handler, answering on a responder.
class PageAnswer : public platform::Responder {
public:
    Answers answers;
    // A null resolve becomes a success and reads "null"; any other resolved value is recorded as
    // "?", so a test expecting "null" fails if the command resolves with data.
    void resolve(json value) override { answers.sink()(value.is_null() ? Status() : Error{"?"}); }
    // The rejection text is passed on unchanged as the answer.
    void reject(std::string error) override { answers.sink()(Error{std::move(error)}); }
};

// app must stay declared before window: members are initialized in declaration order, and window
// is created from app.
struct Printing {
    FakeApp app;
    std::shared_ptr<FakeWindow> window = app.add_window("main");

    void print(Answers& answers, double width, double height, double margin,
               std::chrono::milliseconds timeout = kPrintAnswerTimeout) {
        // Without a timeout argument the call uses kPrintAnswerTimeout; tests pass a shorter one
        // when they wait for the time-out itself.
        print_silent(window, width, height, margin, answers.sink(), timeout);
    }
    // Runs the queued hand-overs as the main thread would.
    void run_main_thread(std::size_t count = 1) {
        // Fails the test when run_queued reports false, which the message reads as nothing having
        // been handed over.
        ASSERT_TRUE(window->web_view->run_queued(count)) << "nothing was handed over";
    }
    // Returns the fake web view's list by reference, so clearing it destroys the recorded done
    // callbacks without calling them.
    std::vector<platform::testing::FakeWebView::Print>& prints() {
        return window->web_view->prints;
    }
};

// The one margin value must land on all four sides, with headers and footers off and backgrounds
// on.
void expect_page(const PrintPage& page, double width, double height, double margin) {
    EXPECT_EQ(page.width_mm, width);
    EXPECT_EQ(page.height_mm, height);
    EXPECT_EQ(page.margin_top_mm, margin);
    EXPECT_EQ(page.margin_bottom_mm, margin);
    EXPECT_EQ(page.margin_left_mm, margin);
    EXPECT_EQ(page.margin_right_mm, margin);
    EXPECT_FALSE(page.headers_and_footers);
    EXPECT_TRUE(page.backgrounds);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// ---- which pages a backend takes ----

TEST(CheckPrintPage, TakesPositiveSizesAndMarginsThatLeaveRoom) {
    // Every page keeps each pair of opposite margins strictly below its length. The last page is
    // 184956 mm square, with top 40000 plus bottom 50000 = 90000 and left 0 plus right 90000 =
    // 90000, both under 184956, and it shows that 184956 mm itself is still accepted.
    const PrintPage pages[] = {
        {210, 297, 10, 10, 10, 10, false, true},
        {80, 200, 3, 3, 3, 3, false, true},
        {80.5, 199.25, 0, 0, 0, 0, false, true},
        {0.001, 0.001, 0, 0, 0, 0, false, true},
        {184956, 184956, 0.4e5, 0.5e5, 0, 0.9e5, false, true},
    };
    for (const PrintPage& page : pages) {
        EXPECT_TRUE(check_print_page(page)) << page.width_mm << " x " << page.height_mm;
    }
}

// Width is checked before height, so {-210, -297} names only the width. Numbers print in general
// notation: 1e6 as "1e+06", NaN as "nan". The length limit is inclusive, so 184956 mm passes and
// 184957 mm fails. Opposite margins fail once they add up to the whole length: 150 + 147 = 297 on
// a page 297 mm high, and 40 + 40 = 80 on a page 80 mm wide.
TEST(CheckPrintPage, NamesTheFirstValueItCannotTake) {
    struct Case {
        PrintPage page;
        std::string error;
    } cases[] = {
        {{0, 297, 10, 10, 10, 10}, "the page width 0 mm is not a positive, finite length"},
        {{-210, -297, 10, 10, 10, 10}, "the page width -210 mm is not a positive, finite length"},
        {{kNaN, 297, 10, 10, 10, 10}, "the page width nan mm is not a positive, finite length"},
        {{210, kInf, 10, 10, 10, 10}, "the page height inf mm is not a positive, finite length"},
        {{185000, 297, 10, 10, 10, 10},
         "the page width 185000 mm is longer than the 184956 mm the print system can make"},
        {{1e6, 1e6, 10, 10, 10, 10},
         "the page width 1e+06 mm is longer than the 184956 mm the print system can make"},
        {{210, 184957, 10, 10, 10, 10},
         "the page height 184957 mm is longer than the 184956 mm the print system can make"},
        {{210, 297, -1, 10, 10, 10}, "the top margin -1 mm is not a finite length of zero or more"},
        {{210, 297, 10, kNaN, 10, 10},
         "the bottom margin nan mm is not a finite length of zero or more"},
        {{210, 297, 150, 147, 10, 10},
         "the top margin 150 mm and the bottom margin 147 mm leave nothing to print on a page "
         "297 mm high"},
        {{210, 297, 10, 10, -0.5, 10},
         "the left margin -0.5 mm is not a finite length of zero or more"},
        {{210, 297, 10, 10, 10, kInf},
         "the right margin inf mm is not a finite length of zero or more"},
        {{80, 200, 3, 3, 40, 40},
         "the left margin 40 mm and the right margin 40 mm leave nothing to print on a page "
         "80 mm wide"},
    };
    for (const Case& c : cases) {
        Status status = check_print_page(c.page);
        // ASSERT stops at the first accepted page, before error() is read on a status that holds
        // no error.
        ASSERT_FALSE(status) << c.error;
        EXPECT_EQ(status.error().message, c.error);
    }
}

// ---- print_silent against the test backend ----

TEST(PrintSilent, AnswersNullOnlyWhenThePrintHasEnded) {
    Printing p;
    Answers answers;
    p.print(answers, 210, 297, 10);
    // The hand-over reaches the fake web view only when the main thread's queue is run.
    p.run_main_thread();
    ASSERT_EQ(p.prints().size(), 1u);
    expect_page(p.prints()[0].page, 210, 297, 10);
    // Started, not finished: the page still waits.
    EXPECT_FALSE(answers.wait(100ms));

    // Only calling the recorded done callback with a success answers the page.
    p.prints()[0].done(Status());
    EXPECT_EQ(answers.wait(), "null");
}

TEST(PrintSilent, EveryFailureOfThePrintReadsTheSame) {
    // The empty engine text shows that the engine's message is never passed through: both texts
    // end as kPrintFailedText.
    for (const char* engine_text : {"Printer not found", ""}) {
        Printing p;
        Answers answers;
        p.print(answers, 80, 200, 3);
        p.run_main_thread();
        ASSERT_EQ(p.prints().size(), 1u);
        p.prints()[0].done(Error{engine_text});
        EXPECT_EQ(answers.wait(), kPrintFailedText) << engine_text;
    }
}

TEST(PrintSilent, ARefusedPageIsAnsweredAtOnceWithoutPrinting) {
    Printing p;
    Answers answers;
    // 40 mm on each side of an 80 mm wide page uses the full width. The page is refused once it
    // reaches the main thread: the fake web view logs it under refused, starts no print, and the
    // answer is check_print_page's message.
    p.print(answers, 80, 200, 40);
    p.run_main_thread();
    EXPECT_TRUE(p.prints().empty());
    ASSERT_EQ(p.window->web_view->refused.size(), 1u);
    expect_page(p.window->web_view->refused[0], 80, 200, 40);
    EXPECT_EQ(answers.wait(1s),
              "the left margin 40 mm and the right margin 40 mm leave nothing to print on a page "
              "80 mm wide");
}

TEST(PrintSilent, AHandOverThatCannotBeQueuedIsTheAnswer) {
    Printing p;
    // The fake window fails the hand-over itself, so its error text becomes the answer with no
    // main-thread step.
    p.window->fail.with_web_view = true;
    Answers answers;
    p.print(answers, 210, 297, 10);
    EXPECT_EQ(answers.wait(1s), "fake window: with_web_view failed");
    // drop_queued finds nothing within 50 ms, which confirms that no hand-over was left queued.
    EXPECT_FALSE(p.window->web_view->drop_queued(1, 50ms));
}

TEST(PrintSilent, WithoutAnOutcomeWithinTheTimeOutThePrinterDidNotAnswer) {
    Printing p;
    Answers answers;
    // The start time is taken before the call, so the elapsed check below covers the whole 300 ms
    // time-out.
    const auto start = std::chrono::steady_clock::now();
    p.print(answers, 210, 297, 10, 300ms);
    p.run_main_thread();
    ASSERT_EQ(p.prints().size(), 1u);
    // At 150 ms the 300 ms time-out has not run out, so no answer is there yet. The next wait gets
    // kPrinterSilentText, and only after at least 300 ms in all.
    EXPECT_FALSE(answers.wait(150ms));
    EXPECT_EQ(answers.wait(), kPrinterSilentText);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    // The late outcome goes nowhere, and the next call is not touched by it.
    p.prints()[0].done(Status());
    Answers next;
    p.print(next, 210, 297, 10, 300ms);
    p.run_main_thread();
    ASSERT_EQ(p.prints().size(), 2u);
    p.prints()[1].done(Error{"Printer not found"});
    EXPECT_EQ(next.wait(), kPrintFailedText);
    // The first call still holds its single time-out answer; the late success added nothing to it.
    EXPECT_EQ(answers.all().size(), 1u);
}

TEST(PrintSilent, SendersGoneWithoutAnOutcomeAnswerAtOnce) {
    struct Case {
        const char* what;
        // A plain function pointer works because neither lambda captures. Each lambda removes the
        // call's only way to report an outcome.
        void (*lose)(Printing& p);
    } cases[] = {
        {"the main thread drops the hand-over",
         [](Printing& p) { ASSERT_TRUE(p.window->web_view->drop_queued()); }},
        {"the engine drops the print uncalled",
         [](Printing& p) {
             // The print is started, then its record, done callback included, is removed without
             // being called.
             p.run_main_thread();
             ASSERT_EQ(p.prints().size(), 1u);
             p.prints().clear();
         }},
    };
    for (const Case& c : cases) {
        Printing p;
        Answers answers;
        // Far longer than the test waits: the answer must not come from the time-out.
        p.print(answers, 210, 297, 10, 60s);
        c.lose(p);
        // Both ways of losing the sender read as kPrinterSilentText, the same text the time-out
        // gives.
        EXPECT_EQ(answers.wait(2s), kPrinterSilentText) << c.what;
    }
}

TEST(PrintSilent, CallsInFlightEachGetTheirOwnOutcome) {
    Printing p;
    Answers first, second;
    p.print(first, 210, 297, 10);
    p.print(second, 80, 200, 3);
    // Both hand-overs run in order, so prints()[0] belongs to first and prints()[1] to second.
    p.run_main_thread(2);
    ASSERT_EQ(p.prints().size(), 2u);
    expect_page(p.prints()[0].page, 210, 297, 10);
    expect_page(p.prints()[1].page, 80, 200, 3);

    // Ending the second print first shows that outcomes go to their own call, not to the oldest
    // call waiting.
    p.prints()[1].done(Error{"Printer not found"});
    EXPECT_EQ(second.wait(), kPrintFailedText);
    EXPECT_FALSE(first.wait(50ms));
    p.prints()[0].done(Status());
    EXPECT_EQ(first.wait(), "null");
    // second still holds a single answer, so the first call's success was not also delivered to
    // it.
    EXPECT_EQ(second.all().size(), 1u);
}

TEST(PrintSilent, EveryCallIsAnsweredAtItsTimeOutWhateverTheirNumber) {
    Printing p;
    constexpr std::size_t kCalls = 40;
    constexpr auto kTimeOut = 3s;
    // The Answers are built in place, since their mutex and condition variable make them neither
    // copyable nor movable.
    std::vector<Answers> answers(kCalls);
    const auto start = std::chrono::steady_clock::now();
    for (Answers& a : answers) p.print(a, 210, 297, 10, kTimeOut);
    p.run_main_thread(kCalls);
    // Waits that each held a thread would come in rounds, a time-out apart.
    for (std::size_t i = 0; i < kCalls; ++i) {
        // Every wait is bounded by one shared deadline, start plus twice the time-out. If all 40
        // calls are answered together at about 3 s, each later wait finds its answer already
        // stored. If only four calls waited at a time, ten rounds would end near 30 s and miss the
        // 6 s deadline. The clamp keeps a passed deadline from becoming a negative wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            start + 2 * kTimeOut - std::chrono::steady_clock::now());
        EXPECT_EQ(answers[i].wait(std::max(left, 0ms)), kPrinterSilentText)
            << "call " << i;
    }
    // The lower bound shows that the answers came from the 3 s time-out and not earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kTimeOut);
}

TEST(PrintSilent, WaitingCallsDoNotHoldUpTheRuntimesEnd) {
    const auto start = std::chrono::steady_clock::now();
    {
        // answers is declared before p, so p, with its app and 20 waiting calls, is destroyed
        // first, while the sinks those calls captured still point at a live object.
        Answers answers;
        Printing p;
        for (int i = 0; i < 20; ++i) p.print(answers, 210, 297, 10);
        p.run_main_thread(20);
        std::this_thread::sleep_for(50ms);
    }
    // Leaving the scope, the teardown of all 20 waiting calls included, must take less than 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(PrintSilent, ThePageCommandPassesItsNumbersUnchanged) {
    struct Case {
        json args;
        double width, height, margin;
    } cases[] = {
        {json{{"widthMm", 210}, {"heightMm", 297}, {"marginMm", 10}}, 210, 297, 10},
        {json{{"marginMm", 2.5}, {"heightMm", 123.45}, {"widthMm", 57.5}, {"x", "y"}}, 57.5,
         123.45, 2.5},
    };
    // The second case lists its keys out of order and adds an unknown key. Its values 57.5, 123.45
    // and 2.5 must still reach the page exactly, so keys are looked up by name, extra keys are
    // ignored and nothing is rounded.
    for (const Case& c : cases) {
        FakeApp app;
        auto window = app.add_window("main");
        auto responder = std::make_shared<PageAnswer>();
        platform::Invoke call{"print_silent", c.args, window, &app, responder};
        // handle_invoke takes the command name, arguments, window, app and responder, and queues a
        // hand-over, which run_queued then finds.
        ASSERT_TRUE(handle_invoke(std::move(call)));
        ASSERT_TRUE(window->web_view->run_queued());
        ASSERT_EQ(window->web_view->prints.size(), 1u);
        expect_page(window->web_view->prints[0].page, c.width, c.height, c.margin);
        window->web_view->prints[0].done(Status());
        EXPECT_EQ(responder->answers.wait(), "null") << c.args.dump();
    }
}
