#pragma once
// JSON text for answers and for values written into page scripts. Page input
// may hold bytes that are not UTF-8 (a percent-decoded command, a header);
// they become U+FFFD instead of failing the answer.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace hl::bridge {

std::string json_text(const nlohmann::json& value);

// A JSON string literal, which is also a valid JavaScript string literal.
// Every text the shell puts into a page script goes through here.
std::string js_string_literal(std::string_view text);

// Parses JSON text from the page. Nesting deeper than 128 levels is refused
// before parsing: copying or writing such a value recurses once per level.
// The error is the reader's message.
Result<nlohmann::json> parse_json(std::string_view text);

}  // namespace hl::bridge
