#include "shell/state.h"

#include <chrono>

namespace hl::shell {

MonoTime MonoTime::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return {static_cast<std::int64_t>(ns / 1'000'000'000), static_cast<std::int32_t>(ns % 1'000'000'000)};
}

MonoTime elapsed(MonoTime since, MonoTime now) {
  if (now <= since) return {};
  MonoTime d{now.seconds - since.seconds, now.nanos - since.nanos};
  if (d.nanos < 0) {
    d.seconds -= 1;
    d.nanos += 1'000'000'000;
  }
  return d;
}

bool at_least(MonoTime since, MonoTime now, std::int64_t limit_seconds) {
  return elapsed(since, now) >= MonoTime{limit_seconds, 0};
}

bool at_most(MonoTime since, MonoTime now, std::int64_t limit_seconds) {
  return elapsed(since, now) <= MonoTime{limit_seconds, 0};
}

}  // namespace hl::shell
