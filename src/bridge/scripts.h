#pragma once
// The scripts injected into every page of a web view, in the order they run.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bridge_endpoint.h"

namespace hl::bridge {

// The per-view values written into the scripts, each as a string literal.
struct ScriptValues {
  std::string invoke_key;
  std::string window_label;
  std::string webview_label;
  std::string os_name;  // "linux" or "windows"
};

// The name of the operating system as the page scripts know it.
std::string_view current_os_name();

// The key holder first, in the host's isolated world where it has one; the
// page-side scripts after it, in the page's world.
std::vector<platform::PageScript> build_page_scripts(const ScriptValues& values,
                                                     const platform::BridgeChannel& channel);

// Replaces every placeholder token with its value, written as a JS string literal.
std::string fill_placeholders(std::string_view script,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Replaces the first occurrence of `token` with `source` as it is.
std::string insert_source(std::string_view script, std::string_view token, std::string_view source);

// A shell service's page script in a function scope of its own.
std::string wrap_service_script(std::string_view script);

// `script` made to run in the top-level document only, for a host that runs
// its document-creation scripts in every frame (WebView2). It lives beside
// the bridge's channel (platform/bridge_endpoint.h), where the web hosts
// that need it see it too.
using platform::top_frame_only;

}  // namespace hl::bridge
