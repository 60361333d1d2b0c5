/*
 * Puts the program's own page in place of a main-frame load that failed, and retries the failed
 * address until a document loads. NavigationStarting records each navigation's id and address. A
 * failed NavigationCompleted, whose error maps to a load trouble for an address the rule allows,
 * goes to show(): it stores the page, adds a document filter for that address and navigates there.
 * WebResourceRequested then answers that one request from memory and drops the filter. When that
 * page's own navigation completes, a timer is set from RetryPauses; a network that carries traffic
 * again retries at once, and retry_round_ makes any older timer do nothing.
 */
#include "platform/windows/web_offline.h"

#include <objbase.h>

#include <utility>

#include "platform/windows/network_list.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/web_response.h"
#include "rules/web_engine.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

// The sink the network list manager calls with each connectivity change.
// It may be called on another thread: the news goes to the UI thread.
class NetworkSink final : public ComObject<NetworkSink, netlist::INetworkListManagerEvents> {
 public:
  // Holds the pages weakly, with a member pointer to call back, so news that comes after the pages
  // are gone does nothing.
  NetworkSink(Win32UiThread& ui, std::weak_ptr<OfflinePages> pages, void (OfflinePages::*back)())
      : ComObject(netlist::kIID_INetworkListManagerEvents), ui_(ui), pages_(std::move(pages)), back_(back) {}

  HRESULT STDMETHODCALLTYPE ConnectivityChanged(netlist::NLM_CONNECTIVITY connectivity) override {
    // Only a change that leaves a network carrying traffic is passed on; every other change is
    // acknowledged and dropped.
    if (!netlist::has_traffic(connectivity)) return S_OK;
    // The task captures copies of the weak pointer and the member pointer, so it reads nothing of
    // the sink on the UI thread.
    ui_.run([pages = pages_, back = back_] {
      if (auto held = pages.lock()) ((*held).*back)();
    });
    return S_OK;
  }

 private:
  // The destructor is private, so only ComObject, made a friend, can destroy the sink.
  friend class ComObject<NetworkSink, netlist::INetworkListManagerEvents>;
  ~NetworkSink() = default;
  Win32UiThread& ui_;
  std::weak_ptr<OfflinePages> pages_;
  void (OfflinePages::*back_)();
};

}  // namespace

OfflinePages::OfflinePages(ICoreWebView2* core, ICoreWebView2Environment* environment,
                           const config::NavigationRule& navigation, Win32UiThread& ui)
    : core_(ComPtr<ICoreWebView2>::share(core)),
      environment_(ComPtr<ICoreWebView2Environment>::share(environment)),
      navigation_(navigation),
      ui_(ui) {}

Result<std::shared_ptr<OfflinePages>> OfflinePages::attach(ICoreWebView2* core, ICoreWebView2Environment* environment,
                                                           const config::NavigationRule& navigation,
                                                           Win32UiThread& ui) {
  if (core == nullptr || environment == nullptr) return make_error("the view has no engine objects");
  // `new` rather than make_shared, because the constructor is private.
  std::shared_ptr<OfflinePages> pages(new OfflinePages(core, environment, navigation, ui));
  // Registration comes after the shared_ptr owns the object, because weak_from_this() would give
  // an empty pointer inside the constructor.
  if (auto registered = pages->register_handlers(); !registered) return registered.error();
  // Without the system's news the retries keep their pauses: wine has no
  // network list manager that reports connectivity, and neither may a
  // stripped-down system. Nothing else depends on it.
  ignore_failure(pages->listen_to_the_network());
  return pages;
}

// Every registration is undone. The filter is removed only while a page still waits, which keeps
// each Add paired with one Remove.
OfflinePages::~OfflinePages() {
  if (network_point_) network_point_->Unadvise(network_cookie_);
  if (core_) {
    core_->remove_NavigationStarting(starting_);
    core_->remove_NavigationCompleted(completed_);
    core_->remove_WebResourceRequested(requested_);
    if (page_)
      core_->RemoveWebResourceRequestedFilter(serve_address_.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  }
}

Result<void> OfflinePages::register_handlers() {
  // One weak pointer is shared by the three handlers. Each handler returns S_OK whether or not the
  // pages still exist.
  const std::weak_ptr<OfflinePages> weak = weak_from_this();
  auto starting = make_handler<ICoreWebView2NavigationStartingEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        if (auto pages = weak.lock()) pages->on_starting(args);
        return S_OK;
      });
  auto completed = make_handler<ICoreWebView2NavigationCompletedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (auto pages = weak.lock()) pages->on_completed(args);
        return S_OK;
      });
  auto requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        if (auto pages = weak.lock()) pages->on_request(args);
        return S_OK;
      });
  // The || stops at the first failure, so later events are never added. The error then drops the
  // only owner, and the destructor removes what was added.
  if (FAILED(core_->add_NavigationStarting(starting.get(), &starting_)) ||
      FAILED(core_->add_NavigationCompleted(completed.get(), &completed_)) ||
      FAILED(core_->add_WebResourceRequested(requested.get(), &requested_)))
    return make_error("the view's navigation events cannot be followed");
  return {};
}

Result<void> OfflinePages::listen_to_the_network() {
  ComPtr<IConnectionPointContainer> container;
  HRESULT result = CoCreateInstance(netlist::kCLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                    IID_IConnectionPointContainer, reinterpret_cast<void**>(container.put()));
  if (FAILED(result)) return make_error("no network list manager");
  ComPtr<IConnectionPoint> point;
  result = container->FindConnectionPoint(netlist::kIID_INetworkListManagerEvents, point.put());
  if (FAILED(result)) return make_error("the network list manager tells no connectivity changes");
  ComPtr<netlist::INetworkListManagerEvents> sink;
  *sink.put() = new NetworkSink(ui_, weak_from_this(), &OfflinePages::on_network_back);
  DWORD cookie = 0;
  result = point->Advise(sink.get(), &cookie);
  if (FAILED(result)) return make_error("the network list manager takes no listener");
  // Kept only after Advise succeeds, so the destructor unadvises only a live connection.
  network_point_ = std::move(point);
  network_cookie_ = cookie;
  return {};
}

void OfflinePages::on_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  UINT64 id = 0;
  // An unreadable address leaves the previous start's values in place.
  if (FAILED(args->get_Uri(&uri))) return;
  started_address_ = take_text(uri);
  started_id_ = SUCCEEDED(args->get_NavigationId(&id)) ? id : 0;
}

void OfflinePages::on_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  // The flag is cleared as it is read, so only the first completion after show() is taken as the
  // page's own.
  if (std::exchange(own_navigation_, false)) {
    // The program's page (or its navigation, cut short): not the console.
    // The pause before the next attempt runs from here.
    drop_page();
    if (retrying_) schedule_retry();
    return;
  }
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success))) return;
  // Resetting the pauses means the next failure starts again from the first pause.
  if (success) {
    // A document took the window: done.
    stop_retrying();
    pauses_.reset();
    return;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_WebErrorStatus(&status))) return;
  const auto trouble = rules::load_trouble_for_web_error(static_cast<int>(status));
  // An error that maps to no trouble is left as the engine ended it.
  if (!trouble) return;
  // The address that failed: the one this navigation started with, or the
  // view's own when the start went unseen.
  UINT64 id = 0;
  std::string address;
  // The ids must match. Example: a start seen with id 7 and a completion with id 7 use the
  // recorded address. A completion with id 8, whose start went unseen, falls back to the view's
  // Source.
  if (SUCCEEDED(args->get_NavigationId(&id)) && id == started_id_ && !started_address_.empty()) {
    address = started_address_;
  } else {
    LPWSTR source = nullptr;
    if (SUCCEEDED(core_->get_Source(&source))) address = take_text(source);
  }
  // An address that the rule does not allow gets no page and no retries.
  if (!navigation_.allows(address)) return;
  if (*trouble == rules::LoadTrouble::untrusted) {
    // Never bypassed, never retried by itself: the user is told, and may
    // try again by hand once the network is one to trust.
    stop_retrying();
    show(*trouble, address);
    return;
  }
  // retrying_ is set before show(). If the view will not start the page's navigation, no
  // completion of its own will come, so the pause is scheduled here.
  retrying_ = true;
  if (!show(*trouble, address)) schedule_retry();
}

void OfflinePages::on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!page_) return;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  // Only document requests are answered; sub-resources of any page pass on.
  if (FAILED(args->get_ResourceContext(&context)) || context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) return;
  const std::wstring requested = take_wide_text(uri);
  // The event can also carry requests let through by other filters, so only the exact served
  // address is answered.
  if (requested != serve_address_) return;
  // The page is moved out and its filter dropped before the response is made, so it is served
  // once; a reload asks the network again.
  const std::string page = std::move(*page_);
  drop_page();
  // If the environment makes no response, none is put, and the page is gone all the same.
  if (auto response = memory_response(environment_.get(), 200, L"OK",
                                      L"Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store", page))
    args->put_Response(response.get());
}

void OfflinePages::on_network_back() {
  if (!retrying_) return;
  // The pause under way ends now.
  ++retry_round_;
  retry();
}

bool OfflinePages::show(rules::LoadTrouble trouble, const std::string& address) {
  // failed_ is what retry() loads. Any earlier page is dropped with its filter before the new one
  // is set.
  failed_ = address;
  drop_page();
  page_ = rules::trouble_page(trouble, address);
  serve_address_ = wide_from_utf8(address);
  // In place of the address that failed: the window's address stays the
  // console's, and a reload tries it again.
  core_->AddWebResourceRequestedFilter(serve_address_.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  // Set before Navigate so that the completion that follows is taken as this page's. It is undone,
  // with the page, if the navigation cannot start.
  own_navigation_ = true;
  if (SUCCEEDED(core_->Navigate(serve_address_.c_str()))) return true;
  own_navigation_ = false;
  drop_page();
  return false;
}

void OfflinePages::drop_page() {
  if (!page_) return;
  page_.reset();
  core_->RemoveWebResourceRequestedFilter(serve_address_.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
}

void OfflinePages::schedule_retry() {
  // The round is raised and captured. Example: a timer scheduled at round 3 runs retry() only if
  // retry_round_ is still 3; on_network_back or stop_retrying moving it to 4 makes the timer do
  // nothing.
  const unsigned round = ++retry_round_;
  const auto pause = pauses_.next();
  ui_.start_timer(static_cast<std::uint64_t>(pause.count()) * 1000, [weak = weak_from_this(), round] {
    auto pages = weak.lock();
    if (pages && pages->retry_round_ == round) pages->retry();
  });
}

void OfflinePages::retry() {
  if (!retrying_ || failed_.empty()) return;
  // The retry's completion goes through on_completed like any other: success stops retrying, and a
  // further failure shows the page again.
  core_->Navigate(wide_from_utf8(failed_).c_str());
}

void OfflinePages::stop_retrying() {
  retrying_ = false;
  // Voids any timer under way.
  ++retry_round_;
}

}  // namespace hl::platform::windows_backend
