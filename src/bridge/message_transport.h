#pragma once
// Transport B: a call posted as a JSON text message through the web view's
// script message channel; answers go back as evaluated scripts.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "bridge/large_answers.h"
#include "util/result.h"

namespace hl::bridge {

struct Message {
  Call call;  // page URL and view left for the caller to fill
  // The page could not reach the custom scheme and sends everything here.
  bool custom_protocol_ipc_blocked = false;
};

// The error is the text the page's console gets.
Result<Message> parse_message(std::string_view text);

// "console.error(<text as a string literal>)".
std::string console_error_script(std::string_view text);

// How the page gets one answer back over transport B.
struct Delivery {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  bool custom_protocol_ipc_blocked = false;
  bool fetch_command = false;  // the call was the large-answer fetch itself
};

// Bodies up to these sizes are written into the delivery script; larger
// ones wait in the store for the page to fetch them.
inline constexpr std::size_t kInlineJsonLimit = 8191;   // at most
inline constexpr std::size_t kInlineRawLimit = 1024;    // fewer than

std::string delivery_script(const Answer& answer, const Delivery& delivery, LargeAnswerStore& store);

// A raw body as a JSON array of numbers.
std::string bytes_as_json_array(std::string_view bytes);

}  // namespace hl::bridge
