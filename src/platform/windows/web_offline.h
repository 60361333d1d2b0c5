#pragma once
// The main window when the console cannot be reached: the program's own
// page at the address that failed, served once through the view's
// WebResourceRequested, and retries that bring the console back by
// themselves (with RetryPauses; at once when the system reports a network
// again). A certificate that did not pass shows the untrusted page, never
// retried and never bypassed.
#include <windows.h>
#include <ocidl.h>

#include <memory>
#include <optional>
#include <string>

#include "config/navigation.h"
#include "platform/windows/com.h"
#include "platform/windows/ui_thread.h"
#include "platform/windows/webview2/all.h"
#include "rules/offline.h"
#include "util/result.h"

namespace hl::platform::windows_backend {

class OfflinePages : public std::enable_shared_from_this<OfflinePages> {
 public:
  // Registers the handlers on the main window's view. The handlers, the
  // timers and the network listener hold the object weakly: it goes with
  // its last owner (the host).
  static Result<std::shared_ptr<OfflinePages>> attach(webview2::ICoreWebView2* core,
                                                      webview2::ICoreWebView2Environment* environment,
                                                      const config::NavigationRule& navigation, Win32UiThread& ui);
  ~OfflinePages();
  OfflinePages(const OfflinePages&) = delete;
  OfflinePages& operator=(const OfflinePages&) = delete;

 private:
  OfflinePages(webview2::ICoreWebView2* core, webview2::ICoreWebView2Environment* environment,
               const config::NavigationRule& navigation, Win32UiThread& ui);
  Result<void> register_handlers();
  // The system's network list manager: a network that carries traffic again
  // retries at once. An error where the system has none to offer.
  Result<void> listen_to_the_network();

  void on_starting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  void on_completed(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  void on_request(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_network_back();
  // Loads the address again for the page to be served; false when the
  // view would not start that navigation.
  bool show(rules::LoadTrouble trouble, const std::string& address);
  void drop_page();
  void schedule_retry();
  void retry();
  void stop_retrying();

  ComPtr<webview2::ICoreWebView2> core_;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  config::NavigationRule navigation_;
  Win32UiThread& ui_;
  rules::RetryPauses pauses_;

  // The main frame's navigation under way, as NavigationStarting told it.
  UINT64 started_id_ = 0;
  std::string started_address_;
  std::string failed_;     // the address to load again, while it fails
  // An unreachable console: retries run, each after a pause that starts
  // once the program's page has loaded.
  bool retrying_ = false;
  // A newer schedule (or the end of retrying) makes an older timer's run
  // nothing.
  unsigned retry_round_ = 0;
  // The page waiting for its one request (the document at `serve_address_`),
  // and whether the next main-frame completion is that page's own.
  std::optional<std::string> page_;
  std::wstring serve_address_;
  bool own_navigation_ = false;

  webview2::EventRegistrationToken starting_{}, completed_{}, requested_{};
  ComPtr<IConnectionPoint> network_point_;
  DWORD network_cookie_ = 0;
};

}  // namespace hl::platform::windows_backend
