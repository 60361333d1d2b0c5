/*
 * Holds the main view to the navigation rule by cancelling and reporting each main-frame
 * navigation whose address the rule refuses. A document request the engine has already sent for it
 * is answered with 204 No Content, so the page stays where it is. on_starting records each refused
 * address with its navigation id and adds a document filter for it. on_request answers a filtered
 * request, and on_completed, on the matching navigation id, ends the entry through release, which
 * also drops the filter. The three handlers hold a raw pointer to the object, so it must outlive
 * them until its destructor removes them.
 */
#include "platform/windows/web_navigation.h"

#include "platform/windows/com.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
using namespace webview2;

Result<std::unique_ptr<MainNavigation>> MainNavigation::attach(EngineView& view, ICoreWebView2Environment* environment,
                                                               const MainWindowOptions& options) {
  if (!view.core() || !environment) return make_error("the web view has no engine objects");
  std::unique_ptr<MainNavigation> navigation(new MainNavigation(view, environment, options));
  MainNavigation* self = navigation.get();
  // NavigationStarting is the main frame's alone; frames have
  // FrameNavigationStarting, which is left without a handler.
  HRESULT result = self->core_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            self->on_starting(args);
            return S_OK;
          })
          .get(),
      &self->starting_token_);
  // Each handler is added only if the one before it was. On a failure the object is destroyed, and
  // its destructor removes the handlers already added, since their tokens are set.
  if (SUCCEEDED(result))
    result = self->core_->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              self->on_request(args);
              return S_OK;
            })
            .get(),
        &self->request_token_);
  if (SUCCEEDED(result))
    result = self->core_->add_NavigationCompleted(
        make_handler<ICoreWebView2NavigationCompletedEventHandler>(
            [self](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              self->on_completed(args);
              return S_OK;
            })
            .get(),
        &self->completed_token_);
  if (FAILED(result)) return make_error("the navigation rule could not be attached to the web view");
  return navigation;
}

MainNavigation::MainNavigation(EngineView& view, ICoreWebView2Environment* environment,
                               const MainWindowOptions& options)
    : core_(ComPtr<ICoreWebView2>::share(view.core())),
      environment_(ComPtr<ICoreWebView2Environment>::share(environment)),
      rule_(options.navigation),
      on_refused_(options.on_refused_navigation) {}

MainNavigation::~MainNavigation() {
  // A closed view has let go of its handlers already; these calls then fail
  // harmlessly.
  if (starting_token_.value) core_->remove_NavigationStarting(starting_token_);
  if (request_token_.value) core_->remove_WebResourceRequested(request_token_);
  if (completed_token_.value) core_->remove_NavigationCompleted(completed_token_);
  // Removes the filters for addresses that are still refused when the object goes.
  for (const auto& [address, id] : refused_)
    core_->RemoveWebResourceRequestedFilter(address.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
}

void MainNavigation::on_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  // A navigation whose address cannot be read is let through.
  if (FAILED(args->get_Uri(&uri))) return;
  const std::wstring address = take_wide_text(uri);
  if (rule_.allows(utf8_from_wide(address))) return;
  UINT64 id = 0;
  args->get_NavigationId(&id);
  // The engine may have sent the document's request before it heard of the
  // cancellation: that request is answered here instead of by the network.
  if (refused_.find(address) == refused_.end())
    core_->AddWebResourceRequestedFilter(address.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  refused_[address] = id;
  // The caller hears the refused address in UTF-8 before the navigation is cancelled.
  if (on_refused_) on_refused_(utf8_from_wide(address));
  args->put_Cancel(TRUE);
}

void MainNavigation::on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (refused_.empty()) return;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
  // Only document requests are handled here, the kind the filter was added for.
  if (FAILED(args->get_ResourceContext(&context)) || context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) return;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) return;
  const std::wstring address = take_wide_text(uri);
  // Other features' requests are theirs to answer.
  if (refused_.find(address) == refused_.end()) return;
  // No content: a document request so answered leaves the page where it is.
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // The entry goes after this one request, whether or not a response could be set.
  if (SUCCEEDED(environment_->CreateWebResourceResponse(nullptr, 204, L"No Content", L"", response.put())) && response)
    args->put_Response(response.get());
  release(address);
}

void MainNavigation::on_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (refused_.empty()) return;
  UINT64 id = 0;
  if (FAILED(args->get_NavigationId(&id))) return;
  // The refused navigation has ended (cancelled): any request of its own
  // has been made by now.
  for (auto it = refused_.begin(); it != refused_.end();) {
    // The address is copied and the iterator moved on first, since release erases this entry.
    const std::wstring address = it->first;
    const bool ended = it->second == id;
    ++it;
    if (ended) release(address);
  }
}

void MainNavigation::release(const std::wstring& address) {
  // An address already released, for example answered and then completed, does nothing here, so
  // release may run twice for one address.
  if (refused_.erase(address) == 0) return;
  core_->RemoveWebResourceRequestedFilter(address.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
}

}  // namespace hl::platform::windows_backend
