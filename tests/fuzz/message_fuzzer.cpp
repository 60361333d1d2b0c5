// Transport B: arbitrary text posted through the message channel; "$KEY"
// stands for the invoke key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/message_transport.h"
#include "fuzz_host.h"

using namespace hl::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::Harness h;
  std::string text = fuzzing::with_key(std::string(reinterpret_cast<const char*>(data), size), h.bridge.invoke_key());

  // Every answer the parser lets through can be written back into the page.
  if (auto message = parse_message(text)) {
    LargeAnswerStore store;
    Delivery delivery{message->call.callback, message->call.error, message->custom_protocol_ipc_blocked, false};
    if (auto* payload = std::get_if<nlohmann::json>(&message->call.payload))
      (void)delivery_script({true, Body::json(*payload)}, delivery, store);
  }

  // The whole bridge: a parse failure is one console error, a call is
  // answered by exactly one script, or dropped for a wrong key. A listen
  // writes the page's registry before its answer.
  h.bridge.on_message({"main", "main"}, "https://harrowlight.cloud/services", text);
  h.host.drain();
  fuzzing::require(h.dropped == 0 ? h.host.evals >= 1 && h.host.evals <= 2 : h.host.evals == 0);
  h.bridge.emit("desktop://navigate", text.size());
  h.host.drain();
  return 0;
}
