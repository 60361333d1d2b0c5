#pragma once
// New windows on WebView2. The main window's requests follow the new-window
// rule of the main window's options: a sized one from a service page gets a
// pop-up window of the shell ("popup-N"), made in the same environment under
// the request's deferral and given the web layer before the engine loads
// anything into it; the rest are handled without a window. A pop-up's own
// requests open nothing (the engine never opens a window of its own), its
// title follows its document's, and its page's window.close() closes it as
// its close button does.
#include <memory>

#include "platform/windows/com.h"
#include "platform/windows/web_window.h"
#include "util/result.h"

namespace hl::platform::windows_backend {

namespace webview2 {
struct ICoreWebView2NewWindowRequestedEventArgs;
}  // namespace webview2

class Win32WebHost;

class NewWindows {
 public:
  // Registers the handlers on the window's view (attached already).
  static Result<std::unique_ptr<NewWindows>> attach(Win32WebHost& host, Win32WebWindow& window);
  // Removes them.
  ~NewWindows();
  NewWindows(const NewWindows&) = delete;
  NewWindows& operator=(const NewWindows&) = delete;

 private:
  NewWindows(Win32WebHost& host, Win32WebWindow& window);
  void on_requested(webview2::ICoreWebView2* sender, webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_title_changed();

  Win32WebHost& host_;
  Win32WebWindow& window_;
  ComPtr<webview2::ICoreWebView2> core_;
  webview2::EventRegistrationToken requested_token_{};
  webview2::EventRegistrationToken title_token_{};
  webview2::EventRegistrationToken close_token_{};
};

}  // namespace hl::platform::windows_backend
