#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nivlet {

// Keeps a subscription alive; destroying it unsubscribes.
class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}
    void reset() { token_.reset(); }
    explicit operator bool() const { return token_ != nullptr; }

  private:
    std::shared_ptr<void> token_;
};

// A whole-object "will change" signal, sent before any of its fields is assigned.
class ChangeSignal {
  public:
    Subscription subscribe(std::function<void()> observer) {
        auto slot = std::make_shared<std::function<void()>>(std::move(observer));
        slots_.push_back(slot);
        return Subscription(slot);
    }
    void send() {
        std::erase_if(slots_, [](const auto& w) { return w.expired(); });
        auto current = slots_;
        for (const auto& weak : current) {
            if (auto slot = weak.lock())
                (*slot)();
        }
    }

  private:
    std::vector<std::weak_ptr<std::function<void()>>> slots_;
};

// An observable value. A new subscriber gets the current value at once, then every
// assigned value at assignment time, before it is stored (so a subscriber that reads
// the owner's stored state must defer its work). Every assignment notifies, even of
// an equal value. Not thread-safe: it lives on its owner's thread.
template <class T>
class Observable {
  public:
    explicit Observable(T initial, ChangeSignal* willChange = nullptr)
        : value_(std::move(initial)), willChange_(willChange) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    void set(T value) {
        if (willChange_)
            willChange_->send();
        std::erase_if(slots_, [](const auto& w) { return w.expired(); });
        auto current = slots_;
        for (const auto& weak : current) {
            if (auto slot = weak.lock())
                (*slot)(value);
        }
        value_ = std::move(value);
        if (afterSet_)
            afterSet_(value_);
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> observer) {
        auto slot = std::make_shared<std::function<void(const T&)>>(std::move(observer));
        slots_.push_back(slot);
        (*slot)(value_);
        return Subscription(slot);
    }

    // The owner's side effect of an assignment (persisting, forwarding), run after the
    // value is stored.
    void onAssigned(std::function<void(const T&)> afterSet) { afterSet_ = std::move(afterSet); }

  private:
    T value_;
    ChangeSignal* willChange_;
    std::vector<std::weak_ptr<std::function<void(const T&)>>> slots_;
    std::function<void(const T&)> afterSet_;
};

}  // namespace nivlet
