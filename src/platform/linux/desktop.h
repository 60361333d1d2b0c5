#pragma once
// Desktop services of the Linux backend: the default-handler opener (GIO),
// and XDG folders.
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

}  // namespace hl::platform::linux_backend
