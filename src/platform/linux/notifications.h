#pragma once
// Desktop notifications through the freedesktop.org notification server
// (org.freedesktop.Notifications on the session bus).
#include <gio/gio.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace hl::platform::linux_backend {

class DbusNotifier final : public Notifier {
 public:
  // `app_name` is the sender's name the server shows; `desktop_entry` names
  // the program's desktop entry (without ".desktop").
  DbusNotifier(std::string app_name, std::string desktop_entry);
  ~DbusNotifier() override;
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  Result<void> notify(const std::string& title, const std::string& body) override;
  void set_activation_handler(std::function<void()> on_activated) override;

 private:
  Result<GDBusConnection*> connection();
  void remember(guint32 id);
  bool forget(guint32 id);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);

  const std::string app_name_;
  const std::string desktop_entry_;
  std::mutex mutex_;  // guards everything below
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::deque<guint32> ids_;  // the server's ids of notifications still open
  std::function<void()> on_activated_;
};

}  // namespace hl::platform::linux_backend
