#pragma once
// The per-user folders: the program's own state in the roaming application
// data (%APPDATA%\<identifier>), the web engine's profile in the local one
// (%LOCALAPPDATA%\<identifier>\WebView2), where a roaming profile does not
// carry the engine's caches from machine to machine.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace hl::platform::windows_backend {

class KnownFolderPaths final : public Paths {
 public:
  explicit KnownFolderPaths(std::string identifier) : identifier_(std::move(identifier)) {}
  std::optional<std::string> app_data_dir() override;
  std::optional<std::string> web_data_dir() override;

 private:
  std::string identifier_;
};

}  // namespace hl::platform::windows_backend
