#include "bridge/large_answers.h"

namespace hl::bridge {

std::uint32_t LargeAnswerStore::put(Body body) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_++;
  while (bodies_.contains(id)) id = next_++;
  bodies_.emplace(id, std::move(body));
  return id;
}

std::optional<Body> LargeAnswerStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = bodies_.find(id);
  if (it == bodies_.end()) return std::nullopt;
  Body body = std::move(it->second);
  bodies_.erase(it);
  return body;
}

std::size_t LargeAnswerStore::size() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

}  // namespace hl::bridge
