#pragma once
// The single-instance service of the Windows backend. The lock is the named
// mutex "<identifier>-sim" of the user's logon; the first instance also keeps
// the hand-off window, a real top-level window of class "<identifier>-sic"
// titled "<identifier>-siw" (layered, transparent, a tool window, 0 x 0: never
// seen, never activated, never in the taskbar), which a later start finds by
// class and title and sends its arguments and working directory as
// WM_COPYDATA (dwData 1543, or the older 1542; persist/handoff.h).
//
// The window belongs to the thread that took the lock, the UI thread: the
// message arrives, and the handler runs, wherever that thread retrieves its
// messages. Hand-offs that arrive before a handler is set (setup may already
// run messages) are kept, at most 16, and reach the handler in order once it
// is set; beyond that bound a hand-off is answered and dropped.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "persist/handoff.h"
#include "platform/platform.h"

namespace hl::platform::windows_backend {

// How long a later start looks for the hand-off window, and how long it
// waits for the running instance to handle the message.
inline constexpr int kHandOffSearches = 40;
inline constexpr DWORD kHandOffSearchPauseMs = 25;
inline constexpr UINT kHandOffAnswerTimeoutMs = 10000;
inline constexpr std::size_t kKeptHandOffs = 16;

// The names of the single-instance objects for an identifier.
struct InstanceNames {
  std::wstring mutex;         // "<identifier>-sim"
  std::wstring window_class;  // "<identifier>-sic"
  std::wstring window_title;  // "<identifier>-siw"
};
InstanceNames instance_names(std::string_view identifier);

// The first instance's side: the owned mutex and the hand-off window.
class WindowInstanceLock final : public InstanceLock {
 public:
  // `mutex` is the owned mutex, or null when none could be made (the
  // program then runs as the first instance all the same). Creates the
  // hand-off window on the calling thread; without one, later starts go
  // unheard, but this start still runs.
  WindowInstanceLock(InstanceNames names, HANDLE mutex);
  ~WindowInstanceLock() override;
  WindowInstanceLock(const WindowInstanceLock&) = delete;
  WindowInstanceLock& operator=(const WindowInstanceLock&) = delete;

  void on_second_start(SecondStartHandler handler) override;
  void release() override;
  bool reacquire() override;

  // The hand-off window, or null (none could be made, or released).
  HWND window() const { return window_; }

 private:
  struct WindowRecord;
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool create_window();
  void destroy_window();
  // A WM_COPYDATA message's content: answered 1 whatever it holds.
  void receive(std::uint64_t format, std::string_view payload);
  void schedule_delivery();
  void deliver_kept();

  InstanceNames names_;
  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  bool released_ = false;
  bool delivering_ = false;
  bool delivery_posted_ = false;
  SecondStartHandler handler_;
  // Hand-offs heard while no handler was set, or while one was running,
  // oldest first.
  std::deque<persist::HandOff> kept_;
};

// A later start's side: finds the hand-off window (40 searches, 25 ms apart),
// lets its process take the foreground and sends it the payload, waiting at
// most 10 s. Whether a window was found and the message handled in time.
bool hand_off_to_running_instance(const InstanceNames& names, std::string_view payload);

// The working directory as UTF-8, or "" when it cannot be read.
std::string current_directory();

}  // namespace hl::platform::windows_backend
