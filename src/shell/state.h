#pragma once
// The application's state records, reached from every handler and task.
// Each field of Shared has its own lock; no code holds two of them at once.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "update/descriptor.h"

namespace hl::shell {

// A reading of the monotonic clock as whole seconds plus nanoseconds.
struct MonoTime {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  static MonoTime now();
  auto operator<=>(const MonoTime&) const = default;
};

// Elapsed time from `since` to `now`, saturating at zero.
MonoTime elapsed(MonoTime since, MonoTime now);
// True when `since` is at least `limit_seconds` old at `now`.
bool at_least(MonoTime since, MonoTime now, std::int64_t limit_seconds);
// True when `since` is at most `limit_seconds` old at `now` (exactly the limit counts).
bool at_most(MonoTime since, MonoTime now, std::int64_t limit_seconds);

// An optional value behind its own lock. Every operation holds the lock only
// for itself.
template <class T>
class Locked {
 public:
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  bool put_if_empty(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Stores `value` unless the field already holds an equal one; `then` runs
  // with the lock held when the value was stored. Returns whether it was stored.
  template <class Then>
  bool compare_and_put(const T& value, Then&& then) {
    std::lock_guard lock(mutex_);
    if (value_ && *value_ == value) return false;
    value_ = value;
    then();
    return true;
  }
  bool compare_and_put(const T& value) {
    return compare_and_put(value, [] {});
  }
  // Runs fn with the field, under the lock.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

struct PendingNavigation {
  std::string link;
  MonoTime recorded;
};

struct Shared {
  Locked<update::UpdateDescriptor> pending_update;
  Locked<std::string> notified_version;
  Locked<PendingNavigation> pending_navigation;
  Locked<MonoTime> hidden_since;
};

// Handles of the two tray menu items that change at run time.
template <class Item>
struct TrayItemHandles {
  Item* update = nullptr;
  Item* autostart = nullptr;
};

// A record registered once: a second registration leaves the first in place.
template <class T>
class Registered {
 public:
  void register_once(T value) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(value);
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace hl::shell
