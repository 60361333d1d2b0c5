#pragma once
// Answers too large to pass inline in a script wait here until the page
// fetches them with the fetch command. One store per process.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "bridge/call.h"

namespace hl::bridge {

class LargeAnswerStore {
 public:
  // Stores the body under the next free identifier and returns it.
  std::uint32_t put(Body body);
  // Removes and returns the body; nullopt when there is none.
  std::optional<Body> take(std::uint32_t id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Body> bodies_;
  std::uint32_t next_ = 0;
};

}  // namespace hl::bridge
