// Transport A: arbitrary requests to the custom scheme. The input is
// "METHOD\nPATH\nName: value\n...\n\nBODY"; "$KEY" stands for the invoke key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/scheme_transport.h"
#include "fuzz_host.h"

using namespace hl;
using namespace hl::bridge;

namespace {

platform::SchemeRequest to_request(std::string_view input) {
  platform::SchemeRequest request;
  auto next_line = [&]() {
    auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    return line;
  };
  request.method = std::string(next_line());
  request.path = std::string(next_line());
  while (!input.empty()) {
    auto line = next_line();
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  request.body = std::string(input);
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Harness h;
  std::string text = fuzzing::with_key(std::string(reinterpret_cast<const char*>(data), size), h.bridge.invoke_key());
  auto request = to_request(text);

  // The parser alone: a response or a call, never anything else.
  auto outcome = read_scheme_request(request, h.bridge.invoke_key());
  if (auto* response = std::get_if<platform::SchemeResponse>(&outcome))
    fuzzing::require(response->status == 200 || response->status == 405 || response->status == 500);

  // The whole bridge: every request is answered exactly once unless its key is wrong.
  int answers = 0;
  h.bridge.on_scheme_request({"main", "main"}, request, [&](platform::SchemeResponse r) { answers += !r.fail_load; });
  h.host.drain();
  fuzzing::require(answers + static_cast<int>(h.dropped) == 1);
  h.bridge.on_scheme_request_for_lost_view(request, [&](platform::SchemeResponse) { ++answers; });
  fuzzing::require(answers + static_cast<int>(h.dropped) == 2);
  return 0;
}
