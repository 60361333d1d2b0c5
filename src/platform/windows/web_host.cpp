#include "platform/windows/web_host.h"

#include <objbase.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/windows/dpi.h"
#include "platform/windows/web_bridge.h"
#include "platform/windows/web_features.h"
#include "platform/windows/web_keys.h"
#include "platform/windows/web_offline.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// The icon group every window of the program shows (the executable's
// resource 32512), at one of the system's icon sizes; none when absent.
HICON load_window_icon(int width_metric, int height_metric) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                       GetSystemMetrics(width_metric), GetSystemMetrics(height_metric),
                                       LR_DEFAULTCOLOR));
}

}  // namespace

Win32WebHost::ComApartment::~ComApartment() {
  if (joined) CoUninitialize();
}

Result<std::unique_ptr<Win32WebHost>> Win32WebHost::create_with_engine(const std::string& identifier,
                                                                       std::wstring web_data_dir,
                                                                       EngineFactory engine) {
  enable_per_monitor_dpi_awareness();
  std::unique_ptr<Win32WebHost> host(new Win32WebHost());
  // WebView2 and the taskbar's objects want a single-threaded apartment. A
  // thread already joined to one answers S_FALSE (joined once more).
  host->com_.joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  host->web_data_dir_ = std::move(web_data_dir);
  host->engine_factory_ = std::move(engine);
  const std::wstring name = wide_from_utf8(identifier);
  auto ui = Win32UiThread::create(name);
  if (!ui) return ui.error();
  host->ui_thread_ = std::move(ui.value());
  host->ui_thread_->set_session_end([raw = host.get()] { raw->end_session(); });

  host->window_class_ = name + L"-window";
  host->big_icon_ = load_window_icon(SM_CXICON, SM_CYICON);
  host->small_icon_ = load_window_icon(SM_CXSMICON, SM_CYSMICON);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = host->big_icon_;
  window_class.hIconSm = host->small_icon_;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = host->window_class_.c_str();
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("the window class cannot be registered (error " + std::to_string(GetLastError()) + ")");
  return host;
}

Win32WebHost::~Win32WebHost() {
  // Functions that never ran first, then the windows with their views, then
  // the engine, all before the apartment is left.
  ui_thread_.reset();
  new_windows_.clear();
  main_navigation_.reset();
  windows_.clear();
  engine_.reset();
  if (!window_class_.empty()) UnregisterClassW(window_class_.c_str(), GetModuleHandleW(nullptr));
  if (big_icon_) DestroyIcon(big_icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

LRESULT CALLBACK Win32WebHost::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Win32WebWindow*>(create->lpCreateParams)->bind(window);
  }
  // Messages before WM_NCCREATE (WM_GETMINMAXINFO) and after the window's
  // object has let go of it get the defaults.
  if (auto* owner = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return owner->on_message(message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

Result<Window*> Win32WebHost::create_main_window(const MainWindowOptions& options) {
  if (windows_.count(options.label)) return make_error("a window labelled " + options.label + " exists already");
  if (!engine_) {
    // The engine makes what it keeps inside the folder as it needs it.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(web_data_dir_), ignored);
    auto engine = engine_factory_(web_data_dir_);
    if (!engine) return engine.error();
    engine_ = std::move(engine.value());
  }
  main_options_ = options;
  auto owned = std::make_unique<Win32WebWindow>(*this, Win32WebWindow::Kind::main, options.label);
  Win32WebWindow& w = *owned;
  if (auto made = w.create(window_class_, options.title, SIZE{options.width, options.height},
                           SIZE{options.min_width, options.min_height});
      !made)
    return made.error();
  auto view = engine_->create_view(w.handle());
  if (!view) return view.error();
  w.attach_view(std::move(view.value()));
  if (auto prepared = prepare_view(w); !prepared) return prepared.error();
  windows_[options.label] = std::move(owned);
  // The saved placement, before the window is ever shown.
  if (window_state_) {
    window_state_->window_created(options.label, w);
    w.start_tracking();
  }
  w.fit_to_work_area();
  if (auto loaded = w.view()->navigate(options.url); !loaded) {
    windows_.erase(options.label);
    return loaded.error();
  }
  return static_cast<Window*>(&w);
}

Result<void> Win32WebHost::prepare_view(Win32WebWindow& window) {
  if (auto bridged = attach_bridge(*this, window, engine_ ? engine_->environment() : nullptr); !bridged)
    return bridged.error();
  // Only the main window is held to the navigation rule.
  if (window.kind() == Win32WebWindow::Kind::main && engine_ && engine_->environment()) {
    auto navigation = MainNavigation::attach(*window.view(), engine_->environment(), main_options_);
    if (!navigation) return navigation.error();
    main_navigation_ = std::move(navigation.value());
  }
  if (window.view() && window.view()->core()) {
    auto new_windows = NewWindows::attach(*this, window);
    if (!new_windows) return new_windows.error();
    new_windows_[window.label()] = std::move(new_windows.value());
  }
  if (auto handled = add_everyday_handling(*window.view(), [this] { return download_notifier_; }, main_options_.navigation);
      !handled)
    return handled;
  if (auto keys = prepare_keys_and_offline(window); !keys) return keys.error();
  return {};
}

Result<void> Win32WebHost::prepare_keys_and_offline(Win32WebWindow& window) {
  EngineView* view = window.view();
  // A view of another kind (tests) has no engine objects to listen to.
  if (view == nullptr || view->controller() == nullptr) return {};
  if (auto keys = take_window_keys(view->controller(), window.handle(), *ui_thread_, [this] {
        if (main_options_.on_quit_request) main_options_.on_quit_request();
        else quit(0);
      });
      !keys)
    return keys.error();
  if (window.kind() != Win32WebWindow::Kind::main) return {};
  if (main_options_.zoom_file) {
    if (auto zoom = keep_zoom(view->controller(), *main_options_.zoom_file); !zoom) return zoom.error();
  }
  auto offline = OfflinePages::attach(view->core(), engine_->environment(), main_options_.navigation, *ui_thread_);
  if (!offline) return offline.error();
  offline_ = std::move(offline.value());
  return {};
}

Window* Win32WebHost::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

int Win32WebHost::run() {
  MSG message;
  // GetMessage answers 0 for WM_QUIT and -1 for a call that cannot work
  // (never, with these arguments): both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The orderly exit: every window's placement, written once. The loop may
  // run again (after an installer failed to start).
  if (!std::exchange(saved_at_session_end_, false)) save_window_state();
  return exit_status_;
}

void Win32WebHost::quit(int status) {
  // WM_QUIT goes to the calling thread's queue: it must be the UI thread's.
  ui_thread_->run([this, status] {
    exit_status_ = status;
    PostQuitMessage(status);
  });
}

void Win32WebHost::end_session() {
  if (saved_at_session_end_) return;
  quit(0);
  save_window_state();
  saved_at_session_end_ = true;
}

void Win32WebHost::save_window_state() {
  if (!window_state_) return;
  ignore_failure(window_state_->save_on_exit([this](const std::string& label) -> std::optional<persist::WindowSnapshot> {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->ever_shown()) return std::nullopt;
    return it->second->snapshot();
  }));
}

}  // namespace hl::platform::windows_backend
