#pragma once
// The main window's navigation rule on WebView2: a navigation of the main
// frame that the rule refuses is cancelled and handed on, and the document
// request that the engine may still make for it is answered here, locally
// and empty, so that nothing about it leaves the machine. Frames are never
// judged: the handlers here see the main frame's events only.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/windows/com.h"
#include "platform/windows/engine.h"
#include "util/result.h"

namespace hl::platform::windows_backend {

namespace webview2 {
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
}  // namespace webview2

class MainNavigation {
 public:
  // Registers the handlers on the main window's view; they go with the
  // view, or with this object. The rule and the hand-off come from the main
  // window's options; responses are made in `environment`.
  static Result<std::unique_ptr<MainNavigation>> attach(EngineView& view, webview2::ICoreWebView2Environment* environment,
                                                        const MainWindowOptions& options);
  ~MainNavigation();
  MainNavigation(const MainNavigation&) = delete;
  MainNavigation& operator=(const MainNavigation&) = delete;

 private:
  MainNavigation(EngineView& view, webview2::ICoreWebView2Environment* environment, const MainWindowOptions& options);
  void on_starting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  void on_request(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_completed(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  // Stops answering the requests of a refused address.
  void release(const std::wstring& address);

  ComPtr<webview2::ICoreWebView2> core_;
  ComPtr<webview2::ICoreWebView2Environment> environment_;
  config::NavigationRule rule_;
  std::function<void(const std::string&)> on_refused_;
  // The refused addresses whose document request is still answered here
  // (each has a filter of its own), with the navigation that was refused:
  // its end (cancelled) ends the wait for the request.
  std::map<std::wstring, UINT64> refused_;
  webview2::EventRegistrationToken starting_token_{};
  webview2::EventRegistrationToken request_token_{};
  webview2::EventRegistrationToken completed_token_{};
};

}  // namespace hl::platform::windows_backend
