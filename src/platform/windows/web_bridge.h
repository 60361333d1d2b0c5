#pragma once
// The page bridge on a WebView2 view: the bridge's scripts, guarded to the
// top frame; transport B (the view's WebMessageReceived, top document only);
// the document commit (ContentLoading); transport A (requests to
// http://ipc.localhost/<command>, answered in WebResourceRequested).
#include <string>
#include <string_view>

#include "platform/bridge_endpoint.h"
#include "util/result.h"

namespace hl::platform::windows_backend {

namespace webview2 {
struct ICoreWebView2Environment;
}

class Win32WebHost;
class Win32WebWindow;

// The channel WebView2 offers the key holder: no isolated world, and `post`
// taken from window.chrome.webview when the document is created.
BridgeChannel webview2_bridge_channel();

// The host of bridge calls on WebView2 ("ipc.localhost"), and whether a
// request's address names it (any scheme or port; the host alone decides).
std::string_view bridge_request_host();
bool is_bridge_request(std::string_view uri);

// The path of a request's address as the page encoded it: "/" and what
// follows the authority, without query or fragment ("/" when empty).
std::string request_path(std::string_view uri);

// Gives the window's view the bridge before its first navigation: the
// bridge's scripts, each run in the top frame only and added before the
// call returns, and the engine's events for both transports and the
// document commit. The handlers name the window by its label, so that
// each view (the main window's, every pop-up's) speaks for itself and a
// window gone is noticed. Without the engine's own objects (a view of
// another kind) only the scripts are added; without a bridge, requests to
// the bridge's host are still answered (as failed loads).
Result<void> attach_bridge(Win32WebHost& host, Win32WebWindow& window,
                           webview2::ICoreWebView2Environment* environment);

}  // namespace hl::platform::windows_backend
