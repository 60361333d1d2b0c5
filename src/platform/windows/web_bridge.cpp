#include "platform/windows/web_bridge.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "harrowlight_windows_scripts.h"
#include "platform/windows/com.h"
#include "platform/windows/web_host.h"
#include "platform/windows/web_response.h"
#include "platform/windows/web_window.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/webview2/request_source.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

constexpr std::string_view kBridgeHost = "ipc.localhost";
// Every address on the bridge's host, over any scheme or port; the handler
// takes only those whose host is exactly the bridge's.
constexpr wchar_t kBridgeFilter[] = L"*://ipc.localhost*";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The authority of an absolute address ("" when it has none).
std::string_view authority_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = uri.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::vector<std::pair<std::string, std::string>> request_headers(ICoreWebView2WebResourceRequest* request) {
  std::vector<std::pair<std::string, std::string>> headers;
  ComPtr<ICoreWebView2HttpRequestHeaders> collection;
  if (FAILED(request->get_Headers(collection.put())) || !collection) return headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(collection->GetIterator(iterator.put())) || !iterator) return headers;
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
    headers.emplace_back(take_text(name), take_text(value));
    BOOL next = FALSE;
    if (FAILED(iterator->MoveNext(&next))) break;
  }
  return headers;
}

// The body stays in the engine's stream until the bridge asks for it, which
// it does only once the call's headers have passed.
BodyReader body_reader(ComPtr<ICoreWebView2WebResourceRequest> request) {
  return [request = std::move(request)](std::size_t limit) {
    RequestBody body;
    ComPtr<IStream> stream;
    if (FAILED(request->get_Content(stream.put())) || !stream) return body;
    char buffer[16384];
    for (;;) {
      ULONG read = 0;
      const HRESULT result = stream->Read(buffer, sizeof buffer, &read);
      if (FAILED(result)) {
        body.status = RequestBody::Status::failed;
        body.error = "the request body could not be read (HRESULT " + hresult_hex(result) + ")";
        body.data.clear();
        return body;
      }
      if (read == 0) return body;
      if (body.data.size() + read > limit) {
        body.status = RequestBody::Status::too_long;
        body.data.clear();
        return body;
      }
      body.data.append(buffer, read);
    }
  };
}

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 204: return L"No Content";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 500: return L"Internal Server Error";
    default: return L"";
  }
}

// A request dropped for its key, or refused before the bridge saw it: an
// answer without CORS headers, which a page's cross-origin fetch sees as a
// network error. Nothing of the request is answered back.
SchemeResponse refused_response() {
  SchemeResponse response;
  response.fail_load = true;
  return response;
}

// One request on the bridge's host until it is answered. The engine waits
// for it: answered while the handler runs, or later under a deferral. One
// let go unanswered (its answer lost on the way) is ended as a refused one,
// so that the page's fetch never waits for ever. Everything here runs on
// the UI thread.
class PendingRequest {
 public:
  PendingRequest(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args, ComPtr<ICoreWebView2Environment> environment)
      : args_(std::move(args)), environment_(std::move(environment)) {}
  ~PendingRequest() {
    if (!answered_) answer(refused_response());
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  void answer(const SchemeResponse& response) {
    if (std::exchange(answered_, true)) return;
    if (environment_) {
      int status = response.status;
      std::wstring headers;
      std::string body;
      if (response.fail_load) {
        status = 403;
      } else {
        for (const auto& [name, value] : response.headers)
          headers += wide_from_utf8(name) + L": " + wide_from_utf8(value) + L"\r\n";
        body = response.body;
      }
      if (auto made = memory_response(environment_.get(), status, reason_phrase(status), headers, body))
        args_->put_Response(made.get());
    }
    if (deferral_) deferral_->Complete();
  }
  // Called once the handler has given the request to the bridge: an
  // answer still to come is waited for under a deferral.
  void defer_unless_answered() {
    if (answered_) return;
    if (FAILED(args_->GetDeferral(deferral_.put()))) deferral_.reset();
  }

 private:
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Deferral> deferral_;
  bool answered_ = false;
};

// Whether the request comes from a document. A runtime that filters by
// request source (ICoreWebView2_22) says where it comes from; one that does
// not reports document requests only.
bool from_document(ICoreWebView2WebResourceRequestedEventArgs* args, bool filtered_by_source) {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs2> with_source;
  if (FAILED(args->QueryInterface(iid<ICoreWebView2WebResourceRequestedEventArgs2>,
                                  reinterpret_cast<void**>(with_source.put()))) ||
      !with_source)
    return !filtered_by_source;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
  if (FAILED(with_source->get_RequestedSourceKind(&kind))) return false;
  return kind == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
}

void on_bridge_request(Win32WebHost& host, const std::string& label, ICoreWebView2Environment* environment,
                       ICoreWebView2WebResourceRequestedEventArgs* args, bool filtered_by_source) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR uri_text = nullptr;
  if (FAILED(request->get_Uri(&uri_text))) return;
  const std::string uri = take_text(uri_text);
  // Requests to other hosts belong to other handlers.
  if (!is_bridge_request(uri)) return;
  auto pending = std::make_shared<PendingRequest>(ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::share(args),
                                                  ComPtr<ICoreWebView2Environment>::share(environment));
  BridgeEndpoint* bridge = host.bridge();
  // A worker's request is never a call: workers get no key holder, and a
  // service worker could otherwise replay what its pages send.
  if (!bridge || !from_document(args, filtered_by_source)) {
    pending->answer(refused_response());
    return;
  }
  SchemeRequest call;
  LPWSTR method = nullptr;
  call.method = SUCCEEDED(request->get_Method(&method)) ? take_text(method) : std::string("GET");
  call.path = request_path(uri);
  call.headers = request_headers(request.get());
  call.read_body = body_reader(request);
  SchemeResponder respond = [pending](SchemeResponse response) { pending->answer(response); };
  if (host.find_window(label) == nullptr)
    bridge->on_scheme_request_for_lost_view(call, std::move(respond));
  else
    bridge->on_scheme_request(ViewId{label, label}, std::move(call), std::move(respond));
  pending->defer_unless_answered();
}

}  // namespace

BridgeChannel webview2_bridge_channel() { return BridgeChannel{false, std::string(scripts::webview2_channel_js)}; }

std::string_view bridge_request_host() { return kBridgeHost; }

bool is_bridge_request(std::string_view uri) {
  std::string_view authority = authority_of(uri);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority.substr(0, authority.find(':'));
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.size() != kBridgeHost.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i)
    if (lower(host[i]) != kBridgeHost[i]) return false;
  return true;
}

std::string request_path(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  std::string_view rest = uri.substr(scheme_end + 3);
  const auto path_start = rest.find_first_of("/?#");
  if (path_start == std::string_view::npos || rest[path_start] != '/') return "/";
  std::string_view path = rest.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

Result<void> attach_bridge(Win32WebHost& host, Win32WebWindow& window, ICoreWebView2Environment* environment) {
  EngineView* view = window.view();
  if (!view) return make_error("the window has no web view");
  const std::string label = window.label();
  // The scripts first, each taken by the engine before the next: the key
  // holder before any of the page-side scripts, all before the first
  // document.
  if (BridgeEndpoint* bridge = host.bridge()) {
    for (const PageScript& script : bridge->page_scripts(ViewId{label, label}, webview2_bridge_channel()))
      if (auto added = view->add_script(top_frame_only(script.source)); !added) return added.error();
  }
  ICoreWebView2* core = view->core();
  if (!core) return {};
  Win32WebHost* owner = &host;

  // Transport B: the view's own event, raised for its top document only. A
  // frame's message reaches only a frame object, which the program never
  // asks for (FrameCreated): frames have no way to the bridge.
  EventRegistrationToken token{};
  auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
      [owner, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        BridgeEndpoint* bridge = owner->bridge();
        if (!bridge || !args || !owner->find_window(label)) return S_OK;
        LPWSTR text = nullptr;
        // The key holder posts text; anything else is no call.
        if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
        const std::string message_text = take_text(text);
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source))) return S_OK;
        const std::string page_url = take_text(source);
        bridge->on_message(ViewId{label, label}, page_url, message_text);
        return S_OK;
      });
  if (const HRESULT added = core->add_WebMessageReceived(message.get(), &token); FAILED(added))
    return make_error("the bridge's message channel could not be attached (HRESULT " + hresult_hex(added) + ")");

  // The main frame's new document: what the old one listened to is gone.
  // ContentLoading comes before the document's scripts run, so listeners
  // made while it loads are kept.
  auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      [owner, label](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        if (BridgeEndpoint* bridge = owner->bridge(); bridge && owner->find_window(label))
          bridge->on_document_committed(ViewId{label, label});
        return S_OK;
      });
  if (const HRESULT added = core->add_ContentLoading(loading.get(), &token); FAILED(added))
    return make_error("the bridge's document events could not be attached (HRESULT " + hresult_hex(added) + ")");

  // Transport A: every request to the bridge's host, from documents and
  // workers alike, reaches the handler and is answered there, so that none
  // goes on to the loopback network.
  ComPtr<ICoreWebView2_22> with_sources;
  bool filtered_by_source = false;
  if (SUCCEEDED(core->QueryInterface(iid<ICoreWebView2_22>, reinterpret_cast<void**>(with_sources.put()))) &&
      with_sources)
    filtered_by_source = SUCCEEDED(with_sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
        kBridgeFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));
  if (!filtered_by_source) {
    if (const HRESULT added = core->AddWebResourceRequestedFilter(kBridgeFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        FAILED(added))
      return make_error("the bridge's requests could not be taken (HRESULT " + hresult_hex(added) + ")");
  }
  auto environment_held = ComPtr<ICoreWebView2Environment>::share(environment);
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [owner, label, environment_held, filtered_by_source](
          ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        if (args) on_bridge_request(*owner, label, environment_held.get(), args, filtered_by_source);
        return S_OK;
      });
  if (const HRESULT added = core->add_WebResourceRequested(requested.get(), &token); FAILED(added))
    return make_error("the bridge's requests could not be taken (HRESULT " + hresult_hex(added) + ")");
  return {};
}

}  // namespace hl::platform::windows_backend
