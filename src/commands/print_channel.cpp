#include "commands/print_channel.h"

#include <condition_variable>
#include <mutex>

struct PrintChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<PrintOutcome> outcome;
    int senders = 0;
    bool receiver_gone = false;
    bool sent = false;
};

PrintSender::PrintSender(std::shared_ptr<PrintChannelState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

PrintSender::PrintSender(const PrintSender& other) : PrintSender(other.state_) {}

PrintSender::PrintSender(PrintSender&& other) noexcept : state_(std::move(other.state_)) {}

PrintSender::~PrintSender() {
    if (!state_) return;  // moved from
    {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }
    state_->changed.notify_all();
}

bool PrintSender::send(PrintOutcome outcome) {
    if (!state_) return false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->receiver_gone || state_->sent) return false;
        state_->outcome = std::move(outcome);
        state_->sent = true;
    }
    state_->changed.notify_all();
    return true;
}

PrintReceiver::PrintReceiver(std::shared_ptr<PrintChannelState> state) : state_(std::move(state)) {}

PrintReceiver::~PrintReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
}

std::optional<PrintOutcome> PrintReceiver::receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout,
                             [&] { return state_->outcome.has_value() || state_->senders == 0; });
    return std::exchange(state_->outcome, std::nullopt);
}

std::pair<PrintSender, PrintReceiver> make_print_channel() {
    auto state = std::make_shared<PrintChannelState>();
    return {PrintSender(state), PrintReceiver(state)};
}
