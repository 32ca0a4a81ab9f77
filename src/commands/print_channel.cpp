#include "commands/print_channel.h"

#include <mutex>

#include <asio/async_result.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

struct PrintChannelState {
    std::mutex mutex;
    std::optional<PrintOutcome> outcome;
    int senders = 0;
    bool receiver_gone = false;
    bool sent = false;
    // The receiver's timer while it waits; a sender that ends the wait
    // cancels it. Touched only under the mutex.
    asio::steady_timer* wake = nullptr;

    bool ended() const { return outcome.has_value() || senders == 0; }

    // The test and the start of the wait happen under the mutex, so a sender
    // either comes before (the wait ends at once) or cancels it.
    struct StartWait {
        PrintChannelState& state;
        asio::steady_timer& timer;

        template <class Resume>
        void operator()(Resume resume) const {
            std::lock_guard lock(state.mutex);
            if (state.ended()) {
                timer.expires_after(asio::steady_timer::duration::zero());
            } else {
                state.wake = &timer;
            }
            timer.async_wait(
                [resume = std::move(resume)](const asio::error_code&) mutable { resume(); });
        }
    };

    // Takes the timer out of the state before it goes, also when the waiting
    // task is dropped with its runtime.
    struct Registration {
        PrintChannelState& state;
        explicit Registration(PrintChannelState& waiting) : state(waiting) {}
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() {
            std::lock_guard lock(state.mutex);
            state.wake = nullptr;
        }
    };
};

PrintSender::PrintSender(std::shared_ptr<PrintChannelState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

PrintSender::PrintSender(const PrintSender& other) : PrintSender(other.state_) {}

PrintSender::PrintSender(PrintSender&& other) noexcept : state_(std::move(other.state_)) {}

PrintSender::~PrintSender() {
    if (!state_) return;  // moved from
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0 && state_->wake) state_->wake->cancel();
}

bool PrintSender::send(PrintOutcome outcome) {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (state_->receiver_gone || state_->sent) return false;
    state_->outcome = std::move(outcome);
    state_->sent = true;
    if (state_->wake) state_->wake->cancel();
    return true;
}

PrintReceiver::PrintReceiver(std::shared_ptr<PrintChannelState> state) : state_(std::move(state)) {}

PrintReceiver::~PrintReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
}

asio::awaitable<std::optional<PrintOutcome>> PrintReceiver::receive(
    std::chrono::milliseconds timeout) {
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    const PrintChannelState::Registration registration(*state_);
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        PrintChannelState::StartWait{*state_, timer}, asio::use_awaitable);
    std::lock_guard lock(state_->mutex);
    co_return std::exchange(state_->outcome, std::nullopt);
}

std::pair<PrintSender, PrintReceiver> make_print_channel() {
    auto state = std::make_shared<PrintChannelState>();
    return {PrintSender(state), PrintReceiver(state)};
}
