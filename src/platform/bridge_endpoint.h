#pragma once
// What the page bridge and a web view layer say to each other: the bridge's
// scripts, its scheme requests and answers, and its messages. The bridge
// (src/bridge) implements BridgeEndpoint; each backend's web host calls it.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace hl::platform {

// The page bridge as the web view layer sees it. The web host calls it for
// every web view it creates, on the UI thread.
struct ViewId {
  std::string window_label;
  std::string webview_label;
};

// What a web host offers the bridge's scripts for carrying calls; the host
// passes it with every request for a view's scripts. One of those scripts,
// the key holder, keeps the invoke key and sends calls over both transports.
// It runs before any page script of the document, in the top frame only, and
// is written to keep the key from the page even in the page's own world.
struct BridgeChannel {
  // Whether the host runs scripts in an isolated world: one whose objects the
  // page's scripts cannot reach (WebKitGTK's script worlds). With one, the
  // key holder and the message channel live there; without one (WebView2),
  // the key holder runs in the page's world.
  bool isolated_world = false;
  // JavaScript that defines `function post(text)`, the message channel's
  // sender (transport B). It runs first of all inside the key holder's strict
  // function scope, before any page script: what it takes from the window
  // then is the host's own, and `post` must look nothing up later.
  std::string adapter;
};

struct PageScript {
  std::string source;
  std::string name;  // source name, so that page errors point at the file
  // For a host with an isolated world: run there, not in the page's world.
  bool isolated = false;
};

// A request body as read: whole, longer than the limit (what was read of it
// let go), or cut off by a failure of the transport.
struct RequestBody {
  enum class Status { complete, too_long, failed };
  Status status = Status::complete;
  std::string data;   // complete: the whole body
  std::string error;  // failed: the transport's description
};

// Reads a request body of at most `limit` bytes.
using BodyReader = std::function<RequestBody(std::size_t limit)>;

struct SchemeRequest {
  std::string method;
  std::string path;  // as requested: "/" + the percent-encoded command
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, unread: the bridge reads it only once the headers have passed.
  // Absent means `body` already holds it.
  BodyReader read_body;
  std::string body;
};

struct SchemeResponse {
  // Ends the request as a failed load instead of answering it: for calls
  // that get no answer, so that the engine lets go of them and their bodies.
  bool fail_load = false;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Delivers one scheme response, exactly once, on the UI thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

class BridgeEndpoint {
 public:
  virtual ~BridgeEndpoint() = default;
  // The scripts for every document of the view, in the order they run.
  virtual std::vector<PageScript> page_scripts(const ViewId& view, const BridgeChannel& channel) = 0;
  virtual void on_scheme_request(const ViewId& view, SchemeRequest request, SchemeResponder respond) = 0;
  virtual void on_message(const ViewId& view, const std::string& page_url, std::string_view message) = 0;
  // The view's main frame has committed a new document: what the old one set
  // up (its event listeners) is gone.
  virtual void on_document_committed(const ViewId& view) = 0;
  // A scheme request whose web view no longer exists.
  virtual void on_scheme_request_for_lost_view(const SchemeRequest& request, SchemeResponder respond) = 0;
};

// `script` made to run in the top-level document only, for a host that runs
// its document-creation scripts in every frame (WebView2). The script stays
// at global scope, in a block: its `var` and function declarations are still
// global, a directive prologue of its own no longer applies (the scripts keep
// theirs inside their own function).
//
// The check runs when the document is created, before any of the document's
// own scripts, but a frame may still have been handed a prepared global by a
// same-origin parent, so it trusts nothing that script can change:
// - `window` and `top` are [LegacyUnforgeable]: own, non-configurable
//   properties of the global with the browser's own getters; no script can
//   replace or shadow them (a global `let top` is an early error), and `===`
//   on two window proxies compares them without calling any page code.
// - `self`, `parent` and `globalThis` are replaceable or writable, and
//   `frameElement` is null both in the top document and in a frame whose
//   parent is cross-origin or sandboxed: none of them is used.
// - A frame of an opaque origin (sandboxed, data:) still sees the top
//   window's proxy as `top`, which is never its own `window`.
// The script goes in a block, on lines of its own, so that a line comment at
// its end cannot swallow the closing brace.
inline std::string top_frame_only(std::string_view script) {
  return "if (window === top) {\n" + std::string(script) + "\n}\n";
}

// The custom scheme that carries page calls.
inline constexpr const char* kBridgeScheme = "ipc";

}  // namespace hl::platform
