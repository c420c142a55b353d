#pragma once

// A channel that carries at most one value from one thread to another.
//
// The sender and the receiver each hold a share of one slot. Sending consumes
// the sender, so a second value can never follow the first. Dropping the
// sender without sending closes the channel: the receiver then learns that no
// value will ever come, which is how a worker that died early is told apart
// from one that is still busy. Dropping the receiver makes a later send fail;
// the value is then destroyed by the sending thread, so a big result that
// nobody waits for any more costs the receiving (main) thread nothing.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morvex {

// Why `try_receive` gave no value.
enum class NoResult {
    NotYet,  // the sender is still alive: ask again later
    Closed,  // the sender is gone without a value (or the value was taken)
};

namespace channel_detail {

template <class T>
struct Slot {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class ResultSender {
public:
    ResultSender() = default;
    explicit ResultSender(std::shared_ptr<channel_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
    ResultSender(ResultSender&&) noexcept = default;
    ResultSender& operator=(ResultSender&& other) noexcept {
        if (this != &other) {
            close();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    ResultSender(const ResultSender&) = delete;
    ResultSender& operator=(const ResultSender&) = delete;
    ~ResultSender() { close(); }

    // Hands the value over and closes this end. False when the receiver is
    // gone: the value is then destroyed here, on the calling thread.
    bool send(T value) && {
        auto slot = std::move(slot_);
        if (!slot) return false;
        std::optional<T> unwanted;
        {
            std::lock_guard lock(slot->mutex);
            slot->sender_alive = false;
            if (slot->receiver_alive) {
                slot->value.emplace(std::move(value));
                return true;
            }
            unwanted.emplace(std::move(value));
        }
        return false;  // `unwanted` dies here, outside the lock
    }

private:
    void close() noexcept {
        if (!slot_) return;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->sender_alive = false;
        }
        slot_.reset();
    }

    std::shared_ptr<channel_detail::Slot<T>> slot_;
};

template <class T>
class ResultReceiver {
public:
    ResultReceiver() = default;
    explicit ResultReceiver(std::shared_ptr<channel_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
    ResultReceiver(ResultReceiver&&) noexcept = default;
    ResultReceiver& operator=(ResultReceiver&& other) noexcept {
        if (this != &other) {
            close();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    ResultReceiver(const ResultReceiver&) = delete;
    ResultReceiver& operator=(const ResultReceiver&) = delete;
    ~ResultReceiver() { close(); }

    // Never waits: the value when it has arrived, else whether one may still come.
    [[nodiscard]] std::expected<T, NoResult> try_receive() {
        if (!slot_) return std::unexpected(NoResult::Closed);
        std::lock_guard lock(slot_->mutex);
        if (slot_->value) {
            std::expected<T, NoResult> out(std::in_place, std::move(*slot_->value));
            slot_->value.reset();
            return out;
        }
        return std::unexpected(slot_->sender_alive ? NoResult::NotYet : NoResult::Closed);
    }

private:
    void close() noexcept {
        if (!slot_) return;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->receiver_alive = false;
        }
        slot_.reset();
    }

    std::shared_ptr<channel_detail::Slot<T>> slot_;
};

template <class T>
struct ResultChannel {
    ResultSender<T> sender;
    ResultReceiver<T> receiver;
};

template <class T>
ResultChannel<T> make_result_channel() {
    auto slot = std::make_shared<channel_detail::Slot<T>>();
    return {ResultSender<T>(slot), ResultReceiver<T>(slot)};
}

}  // namespace morvex
