#include "bridge/args.h"

#include <limits>

#include "bridge/json_text.h"

namespace hl::bridge {

std::string describe_json_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case T::number_integer:
    case T::number_unsigned:
      return "integer `" + json_text(value) + "`";
    case T::number_float:
      return "floating point `" + json_text(value) + "`";
    case T::string:
      return "string " + json_text(value);
    case T::array:
      return "sequence";
    case T::binary:
      return "byte array";
    case T::object:
    case T::discarded:
      break;
  }
  return "map";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Result<std::uint32_t> json_to_u32(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max())
      return make_error("invalid value: " + describe_json_value(value) + ", expected u32");
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return static_cast<std::uint32_t>(n);
    return make_error("invalid value: " + describe_json_value(value) + ", expected u32");
  }
  // A number written with a fraction part, 3.0 included, is read as floating
  // point and is not an integer.
  return make_error(invalid_type(value, "u32"));
}

Result<std::string> json_to_string(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return make_error(invalid_type(value, "a string"));
}

Error ArgReader::error(std::string_view key, std::string_view reason) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason));
}

Result<const nlohmann::json*> ArgReader::lookup(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&payload_);
  if (!json)
    return error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                          " but the IPC call used a bytes payload");
  if (!json->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = json->find(key);
  if (it == json->end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

Result<nlohmann::json> ArgReader::value(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found.error();
  if (!*found) return error(key, "command " + command_ + " missing required key " + std::string(key));
  return **found;
}

Result<std::string> ArgReader::string(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.error();
  auto s = json_to_string(*v);
  if (!s) return error(key, s.error().message);
  return s;
}

Result<std::optional<std::string>> ArgReader::optional_string(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found.error();
  if (!*found || (*found)->is_null()) return std::optional<std::string>();
  auto s = json_to_string(**found);
  if (!s) return error(key, s.error().message);
  return std::optional<std::string>(std::move(*s));
}

Result<std::uint32_t> ArgReader::u32(std::string_view key) const {
  auto v = value(key);
  if (!v) return v.error();
  auto n = json_to_u32(*v);
  if (!n) return error(key, n.error().message);
  return n;
}

}  // namespace hl::bridge
