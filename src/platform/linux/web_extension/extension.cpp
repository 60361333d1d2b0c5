// The shell's web-process extension: it judges the main window's main frame
// where WebKitGTK knows which frame a request is for, in the web process.
//
// The main frame's main resource is the request for the address the page is
// loading (`webkit_web_page_get_uri` names the provisional load as soon as it
// starts), or a redirect of it. When the main window's rule refuses that
// address, the request is pointed at the shell's dead end before anything
// leaves, and the address goes to the shell to be handed on. Every other
// request (frames at any depth, subresources, pop-up windows) is left alone.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <optional>
#include <string>

#include "config/navigation.h"
#include "platform/linux/extension_names.h"
#include "platform/platform.h"

namespace {

using hl::platform::kBridgePageIdGlobal;
using hl::platform::kBridgeScriptWorld;
using hl::platform::linux_backend::kDeadEndScheme;
using hl::platform::linux_backend::kDeadEndUri;
using hl::platform::linux_backend::kExtensionDataType;
using hl::platform::linux_backend::kRefusedNavigationMessage;

struct Policy {
  guint64 main_page = 0;
  std::optional<hl::config::NavigationRule> rule;
};

Policy& policy() {
  static Policy p;
  return p;
}

bool is_dead_end(const char* uri) {
  const std::size_t n = std::strlen(kDeadEndScheme);
  return std::strncmp(uri, kDeadEndScheme, n) == 0 && uri[n] == ':';
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  const Policy& p = policy();
  if (!p.rule || webkit_web_page_get_id(page) != p.main_page) return FALSE;
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* uri = webkit_uri_request_get_uri(request);
  if (!page_uri || !uri || is_dead_end(uri)) return FALSE;
  const bool main_resource = redirected ? g_strcmp0(webkit_uri_response_get_uri(redirected), page_uri) == 0
                                        : std::strcmp(uri, page_uri) == 0;
  if (!main_resource || p.rule->allows(uri)) return FALSE;
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kRefusedNavigationMessage, g_variant_new_string(uri)),
                                       nullptr, nullptr, nullptr);
  webkit_uri_request_set_uri(request, kDeadEndUri);
  return FALSE;
}

// Names the page in the bridge's private world of its main frame, where no
// page script reaches: the shell tells by it which page posted a message.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  std::string script = std::string("Object.defineProperty(globalThis, '") + kBridgePageIdGlobal + "', {value: " +
                       std::to_string(webkit_web_page_get_id(page)) + "})";
  JSCValue* result = jsc_context_evaluate(context, script.c_str(), -1);
  if (result) g_object_unref(result);
  g_object_unref(context);
}

// Reading the clipboard is for the service's own pages. The permission the
// shell grants is asked for by a page, with no word of the frame that wants
// it; so a frame whose document is not a service page (another site's, or
// one made up by script) has no way to ask: its clipboard's read methods are
// gone before any of its scripts runs, in every realm it could reach.
void on_page_world_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  const Policy& p = policy();
  const char* uri = webkit_frame_get_uri(frame);
  const std::string address = uri ? uri : "";
  if (p.rule && address.starts_with("https:") && p.rule->allows(address)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate(
      context, "(() => { const c = globalThis.Clipboard && Clipboard.prototype; if (c) { delete c.read; delete c.readText } })()",
      -1);
  if (result) g_object_unref(result);
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
  auto* variant = const_cast<GVariant*>(data);
  if (variant && g_variant_is_of_type(variant, G_VARIANT_TYPE(kExtensionDataType))) {
    guint64 page = 0;
    const char* start = nullptr;
    GVariantIter* hosts = nullptr;
    g_variant_get(variant, "(t&sas)", &page, &start, &hosts);
    hl::config::ServiceHosts names;
    std::size_t i = 0;
    const char* name = nullptr;
    while (g_variant_iter_loop(hosts, "&s", &name))
      if (i < names.size()) names[i++] = name;
    g_variant_iter_free(hosts);
    auto parsed = hl::url::parse(start ? start : "");
    if (parsed && i == names.size()) {
      policy().main_page = page;
      policy().rule = hl::config::NavigationRule{*parsed, names};
    }
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  // The bridge's world lives as long as the process.
  WebKitScriptWorld* bridge_world = webkit_script_world_new_with_name(kBridgeScriptWorld);
  g_signal_connect(bridge_world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_page_world_cleared),
                   nullptr);
}
