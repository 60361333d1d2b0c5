#include "bridge/scripts.h"

#include "bridge/json_text.h"
#include "bridge/names.h"
#include "harrowlight_bridge_scripts.h"
#include "util/text.h"

namespace hl::bridge {

std::string_view current_os_name() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

std::string fill_placeholders(std::string_view script,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out(script);
  for (const auto& [token, value] : values) replace_all(out, token, js_string_literal(value));
  return out;
}

std::string wrap_service_script(std::string_view script) {
  return "(function () { " + std::string(script) + " })();";
}

std::string insert_source(std::string_view script, std::string_view token, std::string_view source) {
  std::string out(script);
  if (auto at = out.find(token); at != std::string::npos) out.replace(at, token.size(), source);
  return out;
}

std::vector<platform::PageScript> build_page_scripts(const ScriptValues& v, const platform::BridgeChannel& channel) {
  namespace s = hl::scripts;
  auto named = [](std::string source, std::string_view name, bool isolated = false) {
    return platform::PageScript{std::move(source), std::string(name), isolated};
  };
  std::vector<platform::PageScript> scripts;
  // The key holder, with the host's channel adapter inserted last, so that
  // no placeholder is looked for in the host's text.
  const std::string key_holder = fill_placeholders(s::bridge_channel_js,
                                                   {{"__HL_INVOKE_KEY__", v.invoke_key},
                                                    {"__HL_OS_NAME__", v.os_name},
                                                    {"__HL_CALL_EVENT__", names::call_event},
                                                    {"__HL_ANSWER_EVENT__", names::answer_event},
                                                    {"__HL_KEY_FIELD__", names::invoke_key_field},
                                                    {"__HL_CALLBACK_HEADER__", names::callback_header},
                                                    {"__HL_ERROR_HEADER__", names::error_header},
                                                    {"__HL_KEY_HEADER__", names::invoke_key_header},
                                                    {"__HL_RESPONSE_HEADER__", names::response_header},
                                                    {"__HL_SCHEME__", names::scheme}});
  scripts.push_back(named(insert_source(key_holder, "__HL_CHANNEL_ADAPTER__", channel.adapter),
                          s::bridge_channel_js_source, channel.isolated_world));
  scripts.push_back(named(fill_placeholders(s::window_ipc_js, {{"__HL_CALL_EVENT__", names::call_event}}),
                          s::window_ipc_js_source));
  scripts.push_back(named(std::string(s::init_js), s::init_js_source));
  scripts.push_back(named(fill_placeholders(s::ipc_sender_js, {{"__HL_TO_IPC_KEY__", names::to_ipc_key},
                                                            {"__HL_CALL_EVENT__", names::call_event},
                                                            {"__HL_ANSWER_EVENT__", names::answer_event}}),
                          s::ipc_sender_js_source));
  scripts.push_back(named(fill_placeholders(s::metadata_js, {{"__HL_WINDOW_LABEL__", v.window_label},
                                                          {"__HL_WEBVIEW_LABEL__", v.webview_label}}),
                          s::metadata_js_source));
  scripts.push_back(named(fill_placeholders(s::core_js, {{"__HL_OS_NAME__", v.os_name},
                                                     {"__HL_LISTENERS_OBJECT__", names::listeners_object},
                                                     {"__HL_LISTENERS_FUNCTION__", names::listeners_function}}), s::core_js_source));
  scripts.push_back(named(wrap_service_script(fill_placeholders(s::notification_js, {{"__HL_OS_NAME__", v.os_name}})),
                          s::notification_js_source));
  scripts.push_back(named(fill_placeholders(s::global_api_js, {{"__HL_TO_IPC_KEY__", names::to_ipc_key}}), s::global_api_js_source));
  return scripts;
}

}  // namespace hl::bridge
