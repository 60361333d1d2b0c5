#include "bridge/json_text.h"

#include <algorithm>

namespace hl::bridge {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string js_string_literal(std::string_view text) { return json_text(nlohmann::json(std::string(text))); }

namespace {

constexpr int kMaxDepth = 128;

// The depth of the deepest array or object, counted outside strings.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxDepth) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The reader's message without its "[json.exception...] " prefix.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
  if (nesting_depth(text) > kMaxDepth) return make_error("recursion limit exceeded");
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(reader_message(e));
  }
}

}  // namespace hl::bridge
