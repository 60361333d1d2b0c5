#include "bridge/call.h"

#include <algorithm>
#include <cctype>

#include "bridge/json_text.h"

namespace hl::bridge {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return std::string_view(value);
  }
  return std::nullopt;
}

Body Body::json(const nlohmann::json& value) { return Body{Kind::json, json_text(value)}; }

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

bool Responder::answer(Answer answer) const {
  if (state_->used.exchange(true)) return false;
  auto deliver = std::move(state_->deliver);
  state_->deliver = nullptr;
  if (deliver) deliver(std::move(answer));
  return true;
}

}  // namespace hl::bridge
