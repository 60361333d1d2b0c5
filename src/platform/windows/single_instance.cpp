#include "platform/windows/single_instance.h"

#include <utility>

#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// Posted to the hand-off window: the kept hand-offs wait for the handler.
constexpr UINT kDeliverKept = WM_APP + 1;

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

void close_mutex(HANDLE& mutex) {
  if (!mutex) return;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  mutex = nullptr;
}

}  // namespace

// The hand-off window's user data: which lock hears its messages. Given at
// the window's creation, freed at its destruction.
struct WindowInstanceLock::WindowRecord {
  WindowInstanceLock* lock = nullptr;
};

InstanceNames instance_names(std::string_view identifier) {
  const std::wstring base = wide_from_utf8(identifier);
  return InstanceNames{base + L"-sim", base + L"-sic", base + L"-siw"};
}

WindowInstanceLock::WindowInstanceLock(InstanceNames names, HANDLE mutex) : names_(std::move(names)), mutex_(mutex) {
  create_window();
}

WindowInstanceLock::~WindowInstanceLock() {
  destroy_window();
  close_mutex(mutex_);
}

bool WindowInstanceLock::create_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = 0;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = this_module();
  window_class.lpszClassName = names_.window_class.c_str();
  // A class left registered by an earlier lock of this process serves as well.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  auto* record = new WindowRecord{this};
  // A real top-level window, not a message-only one: a later start finds it
  // by class and title among the top-level windows.
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                names_.window_class.c_str(), names_.window_title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                                nullptr, nullptr, this_module(), record);
  if (!window) {
    // Without WM_CREATE the record never reached the window.
    delete record;
    return false;
  }
  SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
  // Created overlapped, the window got the system's smallest size for a
  // window with a caption; a pop-up has none, so it shrinks to nothing.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  window_ = window;
  return true;
}

void WindowInstanceLock::destroy_window() {
  if (!window_) return;
  HWND window = std::exchange(window_, nullptr);
  DestroyWindow(window);
  // The class goes with its last window, so that a later lock of this
  // process registers it afresh; it stays while another window uses it.
  UnregisterClassW(names_.window_class.c_str(), this_module());
  delivery_posted_ = false;
}

LRESULT CALLBACK WindowInstanceLock::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
      return 0;
    }
    case WM_DESTROY: {
      auto* record = reinterpret_cast<WindowRecord*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
      delete record;
      return 0;
    }
    case WM_COPYDATA: {
      auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (record && data) {
        // A message without data is an empty payload.
        std::string_view payload;
        if (data->lpData && data->cbData > 0)
          payload = std::string_view(static_cast<const char*>(data->lpData), data->cbData);
        record->lock->receive(data->dwData, payload);
      }
      return 1;
    }
    case kDeliverKept: {
      if (auto* record = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        record->lock->deliver_kept();
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void WindowInstanceLock::receive(std::uint64_t format, std::string_view payload) {
  // Only the two formats of this system are read; any other message is
  // answered all the same and ignored.
  if (format != persist::kHandOffFormat && format != persist::kHandOffFormatBars) return;
  auto hand_off = persist::decode_hand_off(format, payload);
  if (!hand_off) return;
  if (handler_ && kept_.empty() && !delivering_) {
    delivering_ = true;
    // A copy: the handler may replace itself.
    SecondStartHandler handler = handler_;
    handler(hand_off->args, hand_off->cwd, Activation{});
    delivering_ = false;
    // Hand-offs that arrived while it ran (it may have run messages) follow.
    schedule_delivery();
    return;
  }
  // No handler yet, or earlier hand-offs still wait for it: this one waits
  // behind them. Without a handler nothing drains the queue: beyond the bound
  // a hand-off is dropped.
  if (!handler_ && kept_.size() >= kKeptHandOffs) return;
  kept_.push_back(std::move(*hand_off));
  schedule_delivery();
}

void WindowInstanceLock::schedule_delivery() {
  // Delivered from the loop, not from inside whatever set the handler.
  if (handler_ && !kept_.empty() && !delivery_posted_ && !delivering_ && window_ &&
      PostMessageW(window_, kDeliverKept, 0, 0))
    delivery_posted_ = true;
}

void WindowInstanceLock::deliver_kept() {
  delivery_posted_ = false;
  if (delivering_) return;
  delivering_ = true;
  // The handler may clear itself or give the lock up: each turn looks again.
  while (handler_ && !kept_.empty()) {
    persist::HandOff next = std::move(kept_.front());
    kept_.pop_front();
    SecondStartHandler handler = handler_;
    handler(next.args, next.cwd, Activation{});
  }
  delivering_ = false;
}

void WindowInstanceLock::on_second_start(SecondStartHandler handler) {
  handler_ = std::move(handler);
  schedule_delivery();
}

void WindowInstanceLock::release() {
  if (released_) return;
  destroy_window();
  kept_.clear();
  close_mutex(mutex_);
  released_ = true;
}

bool WindowInstanceLock::reacquire() {
  if (!released_) return true;
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names_.mutex.c_str());
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    // The mutex lives on while any process holds it open (a later start
    // still looking for the window does): it is this process's again only
    // when nobody owns it. Owned, it belongs to a start that is the first
    // instance now.
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      CloseHandle(mutex);
      return false;
    }
  }
  // A mutex that cannot be made at all leaves this process the first
  // instance, as at the start.
  mutex_ = mutex;
  released_ = false;
  create_window();
  return true;
}

bool hand_off_to_running_instance(const InstanceNames& names, std::string_view payload) {
  // The running instance may hold the mutex but not yet its window: it is
  // still starting.
  HWND found = nullptr;
  for (int search = 0; search < kHandOffSearches; ++search) {
    if (search > 0) Sleep(kHandOffSearchPauseMs);
    found = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    if (found) break;
  }
  if (!found) return false;
  // Only a process the user just started may give the foreground away: the
  // running instance may then bring its window to the front.
  DWORD process = 0;
  GetWindowThreadProcessId(found, &process);
  if (process != 0) AllowSetForegroundWindow(process);
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(persist::kHandOffFormat);
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.empty() ? nullptr : const_cast<char*>(payload.data());
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                             kHandOffAnswerTimeoutMs, &answer) != 0;
}

std::string current_directory() {
  std::wstring buffer;
  for (;;) {
    DWORD needed = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (needed == 0) return "";
    if (needed < buffer.size()) {
      buffer.resize(needed);
      return utf8_from_wide(buffer);
    }
    // Too small: the answer is the size with the terminating zero.
    buffer.resize(needed);
  }
}

}  // namespace hl::platform::windows_backend

namespace hl::platform {

Result<InstanceStart> acquire_instance_lock(const std::string& identifier, const std::vector<std::string>& args) {
  using namespace windows_backend;
  InstanceNames names = instance_names(identifier);
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    // Whether or not the running instance took them, this start ends here.
    hand_off_to_running_instance(names, persist::encode_hand_off(current_directory(), args));
    CloseHandle(mutex);
    return InstanceStart{true, nullptr};
  }
  // A mutex that cannot be made for any other reason leaves this start the
  // first instance.
  return InstanceStart{false, std::make_unique<WindowInstanceLock>(std::move(names), mutex)};
}

}  // namespace hl::platform
