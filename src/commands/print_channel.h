#pragma once
// The one-way channel that carries a print's outcome from the main thread to
// the task waiting for it: any number of senders, one receiver, at most one
// outcome. It closes when the last sender is gone.

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

#include "platform/result.h"

using PrintOutcome = platform::Status;

struct PrintChannelState;

class PrintSender {
public:
    explicit PrintSender(std::shared_ptr<PrintChannelState> state);
    PrintSender(const PrintSender& other);
    PrintSender(PrintSender&& other) noexcept;
    PrintSender& operator=(const PrintSender&) = delete;
    PrintSender& operator=(PrintSender&&) = delete;
    ~PrintSender();

    // False when the receiver is gone or an outcome was sent already; the
    // outcome is then dropped.
    bool send(PrintOutcome outcome);

private:
    std::shared_ptr<PrintChannelState> state_;
};

class PrintReceiver {
public:
    explicit PrintReceiver(std::shared_ptr<PrintChannelState> state);
    PrintReceiver(PrintReceiver&&) noexcept = default;
    PrintReceiver& operator=(PrintReceiver&&) = delete;
    PrintReceiver(const PrintReceiver&) = delete;
    ~PrintReceiver();

    // The outcome, or none when the time-out passes or every sender is gone
    // without sending. The awaiting task waits on a timer of its runtime and
    // holds no thread meanwhile.
    asio::awaitable<std::optional<PrintOutcome>> receive(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<PrintChannelState> state_;
};

std::pair<PrintSender, PrintReceiver> make_print_channel();
