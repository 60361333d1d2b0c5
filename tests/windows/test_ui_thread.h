#pragma once
// A UI thread for the Windows backend's tests: the thread that makes it is
// the UI thread; functions from other threads wait in a queue and run when
// the test pumps that thread's messages, as the host's loop would run them.
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "util/ui_thread.h"

namespace hl::testing {

class TestUiThread final : public UiThread {
 public:
  TestUiThread() : thread_(GetCurrentThreadId()) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &TestUiThread::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClass;
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
  }
  ~TestUiThread() override {
    DestroyWindow(window_);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }
  TestUiThread(const TestUiThread&) = delete;
  TestUiThread& operator=(const TestUiThread&) = delete;

  bool is_current() const override { return GetCurrentThreadId() == thread_; }

  // Functions handed over and not yet run.
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // Dispatches this thread's messages until `done` holds; false when it
  // still does not after the deadline (a hang, not a slow machine).
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
    return true;
  }

  // Runs what is waiting now and every message already queued.
  void drain() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

 protected:
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    PostMessageW(window_, kRun, 0, 0);
  }

 private:
  static constexpr const wchar_t* kClass = L"harrowlight-test-ui";
  static constexpr UINT kRun = WM_APP + 7;

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
    auto* self = reinterpret_cast<TestUiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kRun) {
      std::function<void()> fn;
      {
        std::lock_guard lock(self->mutex_);
        if (self->queue_.empty()) return 0;
        fn = std::move(self->queue_.front());
        self->queue_.pop_front();
      }
      fn();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  const DWORD thread_;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace hl::testing
