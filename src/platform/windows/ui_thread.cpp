/*
 * Runs queued functions and one-shot timers on the thread that owns a message-only window. post
 * stores a function in queue_ under mutex_ and posts at most one wake-up message, and window_proc
 * sends that message to run_next, WM_TIMER to on_timer and WM_ENDSESSION to session_ending. The
 * object's pointer reaches window_proc through CreateWindowExW's create parameter and the window's
 * user data. timers_ and next_timer_ have no lock, so start_timer and on_timer belong on the UI
 * thread.
 */
#include "platform/windows/ui_thread.h"

#include <algorithm>
#include <utility>

namespace hl::platform::windows_backend {
namespace {

// Private to the UI window's class.
constexpr UINT kWakeMessage = WM_APP + 1;
// SetTimer's longest wait; longer ones are waited for in steps.
constexpr std::uint64_t kLongestTimerStep = 0x7FFFFFFF;

}  // namespace

Result<std::unique_ptr<Win32UiThread>> Win32UiThread::create(const std::wstring& identifier) {
  std::unique_ptr<Win32UiThread> ui(new Win32UiThread());
  ui->class_name_ = identifier + L"-ui";
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = ui->class_name_.c_str();
  // A class already registered under the same name is reused rather than treated as a failure.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("the UI thread's window class cannot be registered (error " + std::to_string(GetLastError()) + ")");
  // HWND_MESSAGE makes a message-only window, and ui.get() is the create parameter that
  // window_proc stores at WM_NCCREATE.
  ui->window_ = CreateWindowExW(0, ui->class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), ui.get());
  if (!ui->window_)
    return make_error("the UI thread's window cannot be created (error " + std::to_string(GetLastError()) + ")");
  return ui;
}

Win32UiThread::~Win32UiThread() {
  // Destroying the window kills its timers and drops its wake-up messages.
  if (window_) {
    // Cleared before DestroyWindow, so the messages that destruction sends fall through to
    // DefWindowProcW instead of reaching this object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  std::deque<std::function<void()>> unrun;
  {
    std::lock_guard lock(mutex_);
    unrun.swap(queue_);
  }
  // Destroyed here, outside the lock; the timers' functions with the map.
}

void Win32UiThread::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  // While a wake-up is pending or a function runs, nothing is posted, because run_next posts when
  // it finishes. A failed PostMessageW leaves wake_posted_ false, so the next post tries again.
  if (wake_posted_ || running_) return;
  wake_posted_ = PostMessageW(window_, kWakeMessage, 0, 0) != 0;
}

void Win32UiThread::run_next() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mutex_);
    wake_posted_ = false;
    if (running_ || queue_.empty()) return;
    fn = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
  }
  fn();
  // The function and its captures are destroyed before mutex_ is taken again, because a destructor
  // that calls post would otherwise lock it twice.
  fn = nullptr;
  std::lock_guard lock(mutex_);
  running_ = false;
  if (!queue_.empty() && !wake_posted_) wake_posted_ = PostMessageW(window_, kWakeMessage, 0, 0) != 0;
}

void Win32UiThread::start_timer(std::uint64_t milliseconds, std::function<void()> fn) {
  const UINT_PTR id = next_timer_++;
  // due is an absolute tick reading, so on_timer can re-arm with what remains: a 3,000,000,000 ms
  // wait first runs 2,147,483,647 ms, then 852,516,353 more.
  timers_[id] = Timer{GetTickCount64() + milliseconds, std::move(fn)};
  // USER_TIMER_MINIMUM (10 ms) is the least SetTimer waits anyway.
  SetTimer(window_, id, static_cast<UINT>(std::min(milliseconds, kLongestTimerStep)), nullptr);
}

void Win32UiThread::on_timer(UINT_PTR id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) {
    KillTimer(window_, id);
    return;
  }
  const std::uint64_t now = GetTickCount64();
  if (now < it->second.due) {
    // SetTimer with an existing id replaces that timer.
    SetTimer(window_, id, static_cast<UINT>(std::min(it->second.due - now, kLongestTimerStep)), nullptr);
    return;
  }
  KillTimer(window_, id);
  // KillTimer comes first because a SetTimer timer repeats. The entry is erased before fn runs, so
  // fn may start new timers.
  std::function<void()> fn = std::move(it->second.fn);
  timers_.erase(it);
  fn();
}

LRESULT CALLBACK Win32UiThread::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // Messages before WM_NCCREATE find the user data zero and go to DefWindowProcW.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* ui = reinterpret_cast<Win32UiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (ui) {
    switch (message) {
      case kWakeMessage:
        ui->run_next();
        return 0;
      case WM_TIMER:
        ui->on_timer(static_cast<UINT_PTR>(wparam));
        return 0;
      case WM_ENDSESSION:
        // wParam TRUE: the session ends now (lParam says why: log-off,
        // shutdown, an installer's restart manager).
        if (wparam) ui->session_ending();
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Timers::after(std::uint32_t seconds, std::function<void()> fn) {
  ui_.run([&ui = ui_, seconds, fn = std::move(fn)]() mutable {
    // The value is widened before multiplying: 5,000,000 s is 5,000,000,000 ms, past the 32-bit
    // maximum. ui is captured by reference, so it must outlive the queued function.
    ui.start_timer(std::uint64_t{seconds} * 1000, std::move(fn));
  });
}

}  // namespace hl::platform::windows_backend
