#pragma once
// The web engine behind the Windows window shell: Microsoft Edge WebView2,
// reached through WebView2Loader.dll beside the executable and the engine's
// COM interfaces (webview2/). The window shell sees only this header.
//
// Creating the environment and a view completes asynchronously in the
// engine; both calls below wait for that completion by running the calling
// thread's messages, so that a failure reaches setup as an error.
// Everything here is called on the UI thread.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace hl::platform::windows_backend {

namespace webview2 {
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
}  // namespace webview2

// One web view filling (part of) a window.
class EngineView {
 public:
  virtual ~EngineView() = default;
  // Where the view sits in its parent's client area, in physical pixels.
  virtual void set_bounds(const RECT& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  // Adds a script that runs at the creation of every later document; waits
  // until the engine has taken it.
  virtual Result<void> add_script(std::string_view script) = 0;
  virtual Result<void> navigate(std::string_view url) = 0;
  // Runs a script in the current document; the result is not waited for.
  virtual Result<void> execute_script(std::string_view script) = 0;
  // The current document's address ("" before the first navigation).
  virtual std::string source() = 0;
  // Gives the keyboard focus to the view.
  virtual void focus() = 0;
  // The window is about to go (WM_DESTROY) or the program ends: closes the view.
  virtual void close() = 0;
  // The engine's own objects, for the web layer's event handlers (they live
  // as long as the view is open); none in a view of another kind (tests) or
  // once closed.
  virtual webview2::ICoreWebView2* core() { return nullptr; }
  virtual webview2::ICoreWebView2Controller* controller() { return nullptr; }
};

// The engine environment: one per process, made with the folder where the
// engine keeps the profile (cookies, storage, cache).
class Engine {
 public:
  virtual ~Engine() = default;
  // Loads <executable folder>\WebView2Loader.dll by full path and creates
  // the environment. Errors (texts for the startup failure line):
  //   "WebView2Loader.dll could not be loaded (error <GetLastError>)"
  //   "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"
  //   "the WebView2 environment could not be created (HRESULT 0x<8 hex digits>)"
  static Result<std::unique_ptr<Engine>> create(const std::wstring& user_data_folder);
  // Creates a view as a child of `parent` and waits for it. Error:
  //   "the WebView2 controller could not be created (HRESULT 0x<8 hex digits>)"
  virtual Result<std::unique_ptr<EngineView>> create_view(HWND parent) = 0;
  // The environment's own object (responses, new views); none in an engine
  // of another kind (tests).
  virtual webview2::ICoreWebView2Environment* environment() { return nullptr; }
};

}  // namespace hl::platform::windows_backend
