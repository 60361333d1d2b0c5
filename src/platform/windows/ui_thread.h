#pragma once
// The UI thread's loop on Windows: the thread's message queue, reached from
// other threads through a message-only window ("<identifier>-ui") that also
// carries the one-shot timers and hears the end of the session.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "util/result.h"
#include "util/ui_thread.h"

namespace hl::platform::windows_backend {

// Functions handed over from other threads wait in one queue; each posted
// message runs the oldest of them. What still waits when this object goes
// is destroyed unrun (the lifetime rule of UiThread).
class Win32UiThread final : public UiThread {
 public:
  // Made on the thread that runs the loop; registers the window class
  // "<identifier>-ui" and creates the window.
  static Result<std::unique_ptr<Win32UiThread>> create(const std::wstring& identifier);
  // After the loop's last run, on the UI thread.
  ~Win32UiThread() override;
  Win32UiThread(const Win32UiThread&) = delete;
  Win32UiThread& operator=(const Win32UiThread&) = delete;

  bool is_current() const override { return std::this_thread::get_id() == thread_; }

  // Runs fn once `milliseconds` have passed, on the loop. On the UI thread.
  void start_timer(std::uint64_t milliseconds, std::function<void()> fn);
  // What the end of the session (WM_ENDSESSION) runs before the handler
  // returns: after that the system may end the process at any moment.
  void set_session_end(std::function<void()> fn) { session_end_ = std::move(fn); }
  void session_ending() {
    if (session_end_) session_end_();
  }
  HWND window() const { return window_; }

 protected:
  void post(std::function<void()> fn) override;

 private:
  Win32UiThread() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_next();
  void on_timer(UINT_PTR id);

  const std::thread::id thread_ = std::this_thread::get_id();
  std::wstring class_name_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  // At most one wake-up message waits in the thread's queue, so that a
  // burst of functions cannot fill it. One that arrives while a function
  // runs (one that runs a nested loop) runs nothing: the next wake-up is
  // posted once that function has returned, and no later function overtakes
  // an earlier one.
  bool wake_posted_ = false;
  bool running_ = false;

  struct Timer {
    std::uint64_t due;  // GetTickCount64() reading
    std::function<void()> fn;
  };
  std::map<UINT_PTR, Timer> timers_;
  UINT_PTR next_timer_ = 1;
  std::function<void()> session_end_;
};

// One-shot timers on the UI thread's loop: SetTimer on the UI window, which
// measures on the system's tick count (monotonic).
class Win32Timers final : public Timers {
 public:
  explicit Win32Timers(Win32UiThread& ui) : ui_(ui) {}
  void after(std::uint32_t seconds, std::function<void()> fn) override;

 private:
  Win32UiThread& ui_;
};

}  // namespace hl::platform::windows_backend
