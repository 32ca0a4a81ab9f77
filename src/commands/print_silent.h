#pragma once
// print_silent: prints the calling page on the default printer without a
// dialog, on the page's own paper size and margin in millimetres.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "commands/print_channel.h"
#include "platform/print.h"
#include "platform/result.h"
#include "platform/window.h"

inline constexpr char kPrintFailedText[] = "Yazdırılamadı.";
inline constexpr char kPrinterSilentText[] = "Yazıcı yanıt vermedi.";
inline constexpr std::chrono::milliseconds kPrintAnswerTimeout = std::chrono::seconds(60);

// What goes to the main thread: one sender for the completion, one for a
// failure of the set-up, and the sizes as the page sent them.
struct PrintRequest {
    PrintSender on_completed;
    PrintSender on_failure;
    double width_mm = 0;
    double height_mm = 0;
    double margin_mm = 0;
};

// Main thread: sets the page up and starts the print. A refused value is
// sent on the failure sender at once; both senders of the request are
// dropped on return, leaving only the completion's.
void print_with_settings(platform::WebView& view, PrintRequest request);

// Main thread, once per print: the engine's outcome as the page will read it.
void on_print_completed(PrintSender& sender, const platform::Status& outcome);

// The outcome, or none after `timeout` or once every sender is gone without
// one. The wait holds no thread.
asio::awaitable<std::optional<PrintOutcome>> wait_for_print_result(
    PrintReceiver& receiver, std::chrono::milliseconds timeout);

// Task: hands the print to the main thread, then waits for its outcome in a
// task of the runtime that answers from there; returns at once.
void print_silent(const std::shared_ptr<platform::Window>& window, double width_mm,
                  double height_mm, double margin_mm,
                  std::function<void(const platform::Status&)> answer,
                  std::chrono::milliseconds timeout = kPrintAnswerTimeout);
