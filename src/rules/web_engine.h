#pragma once
// What the Windows web layer keeps of the engine's own offers: the context
// menu's items, the permissions pages ask for, and how a failed load is told
// to the user. The engine's names and numbers are those it documents
// (ICoreWebView2ContextMenuItem::get_Name, COREWEBVIEW2_PERMISSION_KIND,
// COREWEBVIEW2_WEB_ERROR_STATUS); the rules see no Windows header.
#include <optional>
#include <string_view>
#include <vector>

#include "config/navigation.h"
#include "rules/offline.h"

namespace hl::rules {

// Whether the context menu keeps the engine's item of this unlocalized name:
// editing (cut, copy, paste, paste as plain text, select all, undo, redo),
// copying a link or an image, spelling suggestions, emoji, and back, forward
// and reload. Every other item, and every name not known here, goes.
bool keep_context_menu_item(std::string_view name);

// One entry of a context menu, as the engine gives it.
struct ContextMenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  std::string_view name;
  // A submenu: whether anything is left in it once its own entries were
  // judged.
  bool has_entries = false;
};

// Which entries of one menu level stay: items whose name is kept, submenus
// whose name is kept and that still hold something, and separators only
// between two entries that stay (never first, last or twice in a row).
std::vector<bool> kept_context_menu_entries(const std::vector<ContextMenuEntry>& entries);

// COREWEBVIEW2_PERMISSION_KIND, with the engine's values.
enum class PermissionKind : int {
  unknown_permission = 0,
  microphone = 1,
  camera = 2,
  geolocation = 3,
  notifications = 4,
  other_sensors = 5,
  clipboard_read = 6,
  multiple_automatic_downloads = 7,
  file_read_write = 8,
  autoplay = 9,
  local_fonts = 10,
  midi_system_exclusive_messages = 11,
  window_management = 12,
};

// COREWEBVIEW2_PERMISSION_STATE: the answer put on the request. `default_state`
// (the engine asks the user) is never given.
enum class PermissionAnswer : int {
  allow = 1,
  deny = 2,
};

// Reading the clipboard is allowed to a service page (HTTPS on a service
// host) only; everything else is denied, and the user is never asked. The
// console uses neither location, camera, microphone nor screen capture; page
// notifications go through the bridge. `kind` is the engine's raw value, so
// that kinds added to the engine later are denied too.
PermissionAnswer decide_permission(int kind, std::string_view origin, const config::NavigationRule& rule);

// COREWEBVIEW2_WEB_ERROR_STATUS, with the engine's values.
enum class WebErrorStatus : int {
  unknown = 0,
  certificate_common_name_is_incorrect = 1,
  certificate_expired = 2,
  client_certificate_contains_errors = 3,
  certificate_revoked = 4,
  certificate_is_invalid = 5,
  server_unreachable = 6,
  timeout = 7,
  error_http_invalid_server_response = 8,
  connection_aborted = 9,
  connection_reset = 10,
  disconnected = 11,
  cannot_connect = 12,
  host_name_not_resolved = 13,
  operation_canceled = 14,
  redirect_failed = 15,
  unexpected_error = 16,
  valid_authentication_credentials_required = 17,
  valid_proxy_authentication_required = 18,
};

// The page shown in place of a main-frame load that failed with `status`
// (the engine's raw value): the offline page, retried with RetryPauses, for
// a console that cannot be reached; the untrusted-connection page, never
// retried by itself, for a certificate that did not pass; nothing for a
// cancelled load or any other failure.
std::optional<LoadTrouble> load_trouble_for_web_error(int status);

}  // namespace hl::rules
