#include "bridge/message_transport.h"

#include "bridge/args.h"
#include "bridge/json_text.h"
#include "bridge/names.h"

namespace hl::bridge {
namespace {

std::string run_callback(std::uint32_t id, std::string_view value_expression) {
  return std::string(names::internals) + ".runCallback(" + std::to_string(id) + ", " + std::string(value_expression) + ")";
}

Result<nlohmann::json> required(const nlohmann::json& object, std::string_view field) {
  auto it = object.find(field);
  if (it == object.end()) return make_error("missing field `" + std::string(field) + "`");
  return *it;
}

Result<std::string> string_field(const nlohmann::json& object, std::string_view field) {
  auto value = required(object, field);
  if (!value) return value.error();
  return json_to_string(*value);
}

Result<std::uint32_t> u32_field(const nlohmann::json& object, std::string_view field) {
  auto value = required(object, field);
  if (!value) return value.error();
  return json_to_u32(*value);
}

// options: {headers: {name: value}, customProtocolIpcBlocked: bool}; both optional.
Result<void> read_options(const nlohmann::json& message, Message& out) {
  auto options = message.find("options");
  if (options == message.end() || options->is_null()) return {};
  if (!options->is_object()) return make_error(invalid_type(*options, "struct Options"));
  if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) return make_error(invalid_type(*blocked, "a boolean"));
    out.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  auto headers = options->find("headers");
  if (headers == options->end() || headers->is_null()) return {};
  if (!headers->is_object()) return make_error(invalid_type(*headers, "a map"));
  for (const auto& [name, value] : headers->items()) {
    // Headers given to fetch() are coerced to text; numbers arrive here as numbers.
    if (value.is_string()) out.call.headers.emplace_back(name, value.get<std::string>());
    else if (value.is_number()) out.call.headers.emplace_back(name, json_text(value));
    else return make_error(invalid_type(value, "a string"));
  }
  return {};
}

}  // namespace

Result<Message> parse_message(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return parsed.error();
  const nlohmann::json& json = *parsed;
  if (!json.is_object()) return make_error(invalid_type(json, "struct Message"));

  Message message;
  auto cmd = string_field(json, "cmd");
  if (!cmd) return cmd.error();
  message.call.command = std::move(*cmd);
  auto callback = u32_field(json, "callback");
  if (!callback) return callback.error();
  message.call.callback = *callback;
  auto error = u32_field(json, "error");
  if (!error) return error.error();
  message.call.error = *error;
  if (auto payload = json.find("payload"); payload != json.end()) message.call.payload = *payload;
  if (auto options = read_options(json, message); !options) return options.error();
  auto key = string_field(json, names::invoke_key_field);
  if (!key) return key.error();
  message.call.invoke_key = std::move(*key);
  return message;
}

std::string console_error_script(std::string_view text) { return "console.error(" + js_string_literal(text) + ")"; }

std::string bytes_as_json_array(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

std::string delivery_script(const Answer& answer, const Delivery& delivery, LargeAnswerStore& store) {
  if (!answer.ok) return run_callback(delivery.error, answer.body.data);

  const Body& body = answer.body;
  const bool raw = body.kind == Body::Kind::raw;
  const bool compound = raw || body.data.starts_with('{') || body.data.starts_with('[');
  // Raw bytes reach the page as a byte buffer over either transport, also when
  // this is the only one the page has left: a JSON array of numbers would
  // hand byte-answering commands a different type than the custom scheme does.
  const std::string inline_bytes = raw ? "new Uint8Array(" + bytes_as_json_array(body.data) + ").buffer" : "";
  if (!compound || delivery.custom_protocol_ipc_blocked || delivery.fetch_command)
    return run_callback(delivery.callback, raw ? inline_bytes : body.data);

  if (!raw && body.data.size() <= kInlineJsonLimit) return run_callback(delivery.callback, body.data);
  if (raw && body.data.size() < kInlineRawLimit) return run_callback(delivery.callback, inline_bytes);

  // Too large for a script: the page fetches it over the custom scheme.
  std::uint32_t id = store.put(body);
  return std::string(names::internals) + ".invoke(" + js_string_literal(names::fetch_command) + ", null, {headers: {" +
         js_string_literal(names::channel_id_header) + ": " + js_string_literal(std::to_string(id)) +
         "}}).then((response) => " + run_callback(delivery.callback, "response") +
         ").catch(console.error)";
}

}  // namespace hl::bridge
