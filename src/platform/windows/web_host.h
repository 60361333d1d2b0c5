#pragma once
// The window shell on Win32 + WebView2: the engine environment, the windows,
// the UI thread's loop.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/windows/engine.h"
#include "platform/windows/ui_thread.h"
#include "platform/windows/web_navigation.h"
#include "platform/windows/web_popups.h"
#include "platform/windows/web_window.h"

namespace hl::platform::windows_backend {

class OfflinePages;

class Win32WebHost final : public WebHost {
 public:
  // Makes the engine environment with the user data folder given.
  using EngineFactory = std::function<Result<std::unique_ptr<Engine>>(const std::wstring& user_data_folder)>;

  // On the thread that will run the loop, before any window: makes the
  // process per-monitor DPI-aware, joins the thread to a single-threaded COM
  // apartment, and creates the UI thread's window ("<identifier>-ui") and
  // the main window's class ("<identifier>-window"). web_data_dir: the
  // engine's user data folder, made when the main window is created. The
  // engine is WebView2 (Engine::create).
  static Result<std::unique_ptr<Win32WebHost>> create(const std::string& identifier, std::wstring web_data_dir);
  // The same with another engine (tests).
  static Result<std::unique_ptr<Win32WebHost>> create_with_engine(const std::string& identifier,
                                                                  std::wstring web_data_dir, EngineFactory engine);
  ~Win32WebHost() override;

  void set_bridge(BridgeEndpoint* bridge) override { bridge_ = bridge; }
  void set_window_state(persist::WindowStateService* service) override { window_state_ = service; }
  // Where the end of a download is told (the platform's notifier).
  void set_download_notifier(Notifier* notifier) { download_notifier_ = notifier; }
  // Creates the engine environment on first use, then the window and its
  // view, and loads options.url. An engine failure fails it with the
  // engine's text.
  Result<Window*> create_main_window(const MainWindowOptions& options) override;
  Window* find_window(std::string_view label) override;
  UiThread& ui_thread() override { return *ui_thread_; }
  // The loop: GetMessage, TranslateMessage, DispatchMessage until quit() or
  // the end of the session; then the window-state file is written.
  int run() override;
  // Ends the loop once the messages already queued are handled. A nested
  // loop that takes WM_QUIT (one that waits for the engine) must post it
  // again (PostQuitMessage) for this loop to end.
  void quit(int status) override;

  // The UI thread's own type: Win32Timers runs on it.
  Win32UiThread& win32_ui_thread() { return *ui_thread_; }
  BridgeEndpoint* bridge() const { return bridge_; }
  persist::WindowStateService* window_state() const { return window_state_; }
  const MainWindowOptions& main_options() const { return main_options_; }
  // The session ends (WM_ENDSESSION): the orderly exit, as quit(0), with the
  // window-state file written before the message's handler returns, since
  // the system may end the process as soon as it has.
  void end_session();
  // A pop-up window (web_popups.cpp), hidden, with its view and the web
  // layer (prepare_view), placed by the window-state service; nothing is
  // loaded into its view yet.
  Result<Win32WebWindow*> create_popup(const std::string& label, const std::string& title,
                                       const config::NewWindowRequest& request);
  // A pop-up goes (closed, or not taken by the engine): the host lets go of
  // it; the window itself is destroyed once the current message is handled.
  void forget_popup(const std::string& label);

 private:
  Win32WebHost() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void save_window_state();
  // Everything the web layer gives a new view (the main window's and every
  // pop-up's) before its first navigation: the bridge's scripts and
  // transports, the navigation rules, downloads, the context menu,
  // permissions, keys. The window's view is attached.
  Result<void> prepare_view(Win32WebWindow& window);
  // Ctrl+W and Ctrl+Q for every view; the zoom level and the offline page
  // for the main window's (web_keys.h, web_offline.h).
  Result<void> prepare_keys_and_offline(Win32WebWindow& window);

  // Joined on the UI thread for the host's life; released last.
  struct ComApartment {
    bool joined = false;
    ~ComApartment();
  } com_;
  std::wstring window_class_;
  std::wstring web_data_dir_;
  EngineFactory engine_factory_;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  std::unique_ptr<Engine> engine_;
  BridgeEndpoint* bridge_ = nullptr;
  persist::WindowStateService* window_state_ = nullptr;
  Notifier* download_notifier_ = nullptr;
  MainWindowOptions main_options_;
  std::map<std::string, std::unique_ptr<Win32WebWindow>, std::less<>> windows_;
  // The web layer's objects of each view, by window label.
  std::unique_ptr<MainNavigation> main_navigation_;
  std::map<std::string, std::unique_ptr<NewWindows>, std::less<>> new_windows_;
  // The main window's offline page and retries (web_offline.h).
  std::shared_ptr<OfflinePages> offline_;
  int exit_status_ = 0;
  bool saved_at_session_end_ = false;
  // First to go, so that functions that never ran go while the windows they
  // may refer to are still there.
  std::unique_ptr<Win32UiThread> ui_thread_;
};

}  // namespace hl::platform::windows_backend
