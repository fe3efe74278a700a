#pragma once
// Lockable<T>: state behind its own lock that can be poisoned. A guard destroyed while
// an exception unwinds through it marks the state poisoned; later lockers are told and
// take the branch the product defines (fixed answer, skip, read through).
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

template <class T>
class Lockable {
 public:
  class Guard {
   public:
    Guard(Lockable& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true);
      }
    }

    // True when a holder before this one died while holding the lock.
    bool poisoned() const { return was_poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Lockable;
    Lockable* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
    bool was_poisoned_ = false;
  };

  Lockable() = default;
  explicit Lockable(T value) : value_(std::move(value)) {}

  // Waits for the lock. The guard reports whether the state was poisoned.
  Guard lock() {
    Guard guard(*this, std::unique_lock<std::mutex>(mutex_));
    guard.was_poisoned_ = poisoned_.load();
    return guard;
  }

  // Takes the lock only when it is free right now.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    Guard guard(*this, std::move(lock));
    guard.was_poisoned_ = poisoned_.load();
    return guard;
  }

  bool is_poisoned() const { return poisoned_.load(); }

  // Marks the state as if a holder had died while holding it (tests, and callers that
  // catch a failure themselves).
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace base
