/*
 * Queues the print onto the window's web view and spawns a runtime task that awaits its outcome on
 * a print channel; the task answers with that outcome, a time-out text when none arrives, or the
 * text of an exception thrown while waiting.
 */
#include "commands/print_silent.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/app.h"

void print_with_settings(platform::WebView& view, PrintRequest request) {
    platform::PrintPage page;
    page.width_mm = request.width_mm;
    page.height_mm = request.height_mm;
    page.margin_top_mm = request.margin_mm;
    page.margin_bottom_mm = request.margin_mm;
    page.margin_left_mm = request.margin_mm;
    page.margin_right_mm = request.margin_mm;
    page.headers_and_footers = false;
    page.backgrounds = true;
    // The callback keeps its own copy of the completion sender, so the channel stays open until
    // the engine reports.
    platform::Status started =
        view.print(page, [sender = request.on_completed](platform::Status outcome) mutable {
            on_print_completed(sender, outcome);
        });
    // A print that fails to start sends its error on the failure sender instead of waiting for a
    // completion.
    if (!started) request.on_failure.send(started.error());
}

void on_print_completed(PrintSender& sender, const platform::Status& outcome) {
    if (outcome) {
        sender.send({});
    } else {
        sender.send(platform::Error{kPrintFailedText});
    }
}

asio::awaitable<std::optional<PrintOutcome>> wait_for_print_result(
    PrintReceiver& receiver, std::chrono::milliseconds timeout) {
    return receiver.receive(timeout);
}

namespace {

asio::awaitable<void> answer_when_printed(PrintReceiver receiver,
                                          std::function<void(const platform::Status&)> answer,
                                          std::chrono::milliseconds timeout) {
    std::optional<PrintOutcome> outcome;
    std::optional<platform::Error> failed;
    try {
        outcome = co_await wait_for_print_result(receiver, timeout);
    } catch (const std::exception& error) {
        failed = platform::Error{error.what()};
    }
    if (failed) co_return answer(*failed);
    if (!outcome) co_return answer(platform::Error{kPrinterSilentText});
    answer(*outcome);
}

}  // namespace

void print_silent(const std::shared_ptr<platform::Window>& window, double width_mm,
                  double height_mm, double margin_mm,
                  std::function<void(const platform::Status&)> answer,
                  std::chrono::milliseconds timeout) {
    auto [sender, receiver] = make_print_channel();
    // The first sender is copied, raising the sender count to two, before the second is moved;
    // both must go before the channel closes without an outcome.
    PrintRequest request{sender, std::move(sender), width_mm, height_mm, margin_mm};
    platform::Status queued = window->with_web_view(
        [request = std::move(request)](platform::WebView& view) mutable {
            print_with_settings(view, std::move(request));
        });
    // If queuing fails, the answer is given at once and no waiting task is spawned.
    if (!queued) return answer(queued);

    // The wait holds no thread, however many prints wait, and the answer
    // does not depend on the main thread coming back.
    window->app().runtime().spawn(
        answer_when_printed(std::move(receiver), std::move(answer), timeout));
}
