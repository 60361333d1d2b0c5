#pragma once
// Downloads: every one saved under a free name of its own in the download
// folder, and told with a notification when it ends. A download runs on
// while the window is hidden in the tray.
#include <webkit2/webkit2.h>

#include <string>

namespace hl::platform::linux_backend {

class DbusNotifier;

class Downloads {
 public:
  explicit Downloads(WebKitWebContext* context);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Where the end of a download is told; none: nothing is told.
  void set_notifier(DbusNotifier* notifier) { notifier_ = notifier; }

 private:
  void on_started(WebKitDownload* download);
  void on_ended(WebKitDownload* download);
  void tell_finished(const std::string& path);
  void tell_failed(const std::string& name);

  DbusNotifier* notifier_ = nullptr;
};

}  // namespace hl::platform::linux_backend
