#pragma once
// Desktop services of the Linux backend: the default-handler opener (GIO),
// XDG folders, and the notification and badge services.
#include "platform/platform.h"

namespace hl::platform::linux_backend {

class GioOpener final : public Opener {
 public:
  Result<void> open(const std::string& address) override;
};

class XdgPaths final : public Paths {
 public:
  explicit XdgPaths(std::string identifier) : identifier_(std::move(identifier)) {}
  std::optional<std::string> app_data_dir() override;
  std::optional<std::string> web_data_dir() override;
  std::optional<std::string> web_cache_dir();

 private:
  std::string identifier_;
};

// Notifications arrive with the desktop integration; until then the command
// succeeds without showing anything.
class PendingNotifier final : public Notifier {
 public:
  Result<void> notify(const std::string&, const std::string&) override { return {}; }
};

}  // namespace hl::platform::linux_backend
