#pragma once
// Desktop notifications on Windows: toasts through the Windows Runtime,
// handed to the system by a thread of the notifier's own, so that neither
// the UI thread nor the page's call waits for the system.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace hl::platform::windows_backend {

class ToastNotifier final : public Notifier {
 public:
  // identifier: the application identifier, the toasts' application user
  // model ID. Outcomes reach `shown` through `ui`. Made and destroyed on the
  // UI thread; the host's UI thread outlives it.
  ToastNotifier(std::string identifier, UiThread& ui);
  ~ToastNotifier() override;
  ToastNotifier(const ToastNotifier&) = delete;
  ToastNotifier& operator=(const ToastNotifier&) = delete;

  // The toast carries no activation of the program's own: the system
  // starts the program again when the user comes back through it, and that
  // second start hands over to the running instance, which shows its
  // window. `on_activated` is therefore never run.
  void notify(Notification notification, Shown shown) override;

 private:
  struct Job {
    std::string title;
    std::string body;
    Shown shown;
  };
  void work();

  const std::string identifier_;
  UiThread& ui_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace hl::platform::windows_backend
