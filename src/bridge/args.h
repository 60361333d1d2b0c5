#pragma once
// Typed argument readers: one key of one command's payload at a time, with
// the texts the page gets when a key cannot be read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/call.h"
#include "util/result.h"

namespace hl::bridge {

// How a JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: {value}, expected {expected}".
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
// Reads a u32 the way a JSON reader does; the error is the reason text.
Result<std::uint32_t> json_to_u32(const nlohmann::json& value);
Result<std::string> json_to_string(const nlohmann::json& value);

class ArgReader {
 public:
  // `command` is the name used in the error texts.
  ArgReader(std::string command, const Payload& payload) : command_(std::move(command)), payload_(payload) {}

  Result<std::string> string(std::string_view key) const;
  // Missing or null means absent.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  // The key's JSON value for readers of compound types.
  Result<nlohmann::json> value(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {reason}".
  Error error(std::string_view key, std::string_view reason) const;

 private:
  // The value under key, nullptr when absent; an error for a bytes payload.
  Result<const nlohmann::json*> lookup(std::string_view key) const;

  std::string command_;
  const Payload& payload_;
};

}  // namespace hl::bridge
