#include "bridge/scripts.h"

#include "bridge/json_text.h"
#include "harrowlight_core_scripts.h"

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
  for (const auto& [token, value] : values) {
    const std::string literal = js_string_literal(value);
    for (auto at = out.find(token); at != std::string::npos; at = out.find(token, at + literal.size()))
      out.replace(at, token.size(), literal);
  }
  return out;
}

std::string wrap_service_script(std::string_view script) {
  return "(function () { " + std::string(script) + " })();";
}

std::vector<platform::PageScript> build_page_scripts(const ScriptValues& v) {
  namespace s = hl::scripts;
  auto named = [](std::string source, std::string_view name) { return platform::PageScript{std::move(source), std::string(name)}; };
  std::vector<platform::PageScript> scripts;
  scripts.push_back(named(std::string(s::webkit_ipc_js), s::webkit_ipc_js_source));
  scripts.push_back(named(std::string(s::init_js), s::init_js_source));
  scripts.push_back(named(fill_placeholders(s::ipc_sender_js, {{"__HL_INVOKE_KEY__", v.invoke_key},
                                                            {"__HL_OS_NAME__", v.os_name}}),
                          s::ipc_sender_js_source));
  scripts.push_back(named(fill_placeholders(s::metadata_js, {{"__HL_WINDOW_LABEL__", v.window_label},
                                                          {"__HL_WEBVIEW_LABEL__", v.webview_label}}),
                          s::metadata_js_source));
  scripts.push_back(named(fill_placeholders(s::core_js, {{"__HL_OS_NAME__", v.os_name}}), s::core_js_source));
  scripts.push_back(named(wrap_service_script(s::notification_js), s::notification_js_source));
  scripts.push_back(named(wrap_service_script(s::opener_links_js), s::opener_links_js_source));
  scripts.push_back(named(std::string(s::global_api_js), s::global_api_js_source));
  return scripts;
}

}  // namespace hl::bridge
