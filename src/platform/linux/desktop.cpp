#include "platform/linux/desktop.h"

#include <gio/gio.h>

namespace hl::platform::linux_backend {

Result<void> GioOpener::open(const std::string& address) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return {};
  Error e{error ? error->message : "no default application"};
  if (error) g_error_free(error);
  return e;
}

// The marker files and the window-state file are state, not configuration:
// they live in $XDG_STATE_HOME/<identifier>.
std::optional<std::string> XdgPaths::app_data_dir() {
  const char* base = g_get_user_state_dir();
  if (!base || !*base) return std::nullopt;
  return std::string(base) + "/" + identifier_;
}

// Cookies and storage stay with the user's data, so that a console login
// survives restarts.
std::optional<std::string> XdgPaths::web_data_dir() {
  const char* base = g_get_user_data_dir();
  if (!base || !*base) return std::nullopt;
  return std::string(base) + "/" + identifier_ + "/webview";
}

std::optional<std::string> XdgPaths::web_cache_dir() {
  const char* base = g_get_user_cache_dir();
  if (!base || !*base) return std::nullopt;
  return std::string(base) + "/" + identifier_ + "/webview";
}

}  // namespace hl::platform::linux_backend
