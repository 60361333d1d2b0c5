#include "rules/web_engine.h"

#include <array>

namespace hl::rules {

bool keep_context_menu_item(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kKept = {
      "cut", "copy", "paste", "pasteAndMatchStyle", "selectAll", "undo", "redo",  // editing
      "copyLinkLocation", "copyImage",                                            // copying
      "spellCheck", "emoji",                                                      // writing
      "back", "forward", "reload",                                                // history
  };
  for (auto kept : kKept)
    if (name == kept) return true;
  return false;
}

std::vector<bool> kept_context_menu_entries(const std::vector<ContextMenuEntry>& entries) {
  using Kind = ContextMenuEntry::Kind;
  std::vector<bool> kept(entries.size(), false);
  // A separator waits for the next entry that stays; it stays only when an
  // entry stayed before it too.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  bool entry_before = false;
  std::size_t pending_separator = kNone;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ContextMenuEntry& entry = entries[i];
    if (entry.kind == Kind::separator) {
      if (entry_before && pending_separator == kNone) pending_separator = i;
      continue;
    }
    const bool stays = keep_context_menu_item(entry.name) && (entry.kind == Kind::item || entry.has_entries);
    if (!stays) continue;
    if (pending_separator != kNone) kept[pending_separator] = true;
    pending_separator = kNone;
    kept[i] = true;
    entry_before = true;
  }
  return kept;
}

PermissionAnswer decide_permission(int kind, std::string_view origin, const config::NavigationRule& rule) {
  if (kind == static_cast<int>(PermissionKind::clipboard_read) && rule.is_service_page(origin))
    return PermissionAnswer::allow;
  return PermissionAnswer::deny;
}

std::optional<LoadTrouble> load_trouble_for_web_error(int status) {
  switch (static_cast<WebErrorStatus>(status)) {
    case WebErrorStatus::server_unreachable:
    case WebErrorStatus::timeout:
    case WebErrorStatus::connection_aborted:
    case WebErrorStatus::connection_reset:
    case WebErrorStatus::disconnected:
    case WebErrorStatus::cannot_connect:
    case WebErrorStatus::host_name_not_resolved:
      return LoadTrouble::unreachable;
    case WebErrorStatus::certificate_common_name_is_incorrect:
    case WebErrorStatus::certificate_expired:
    case WebErrorStatus::client_certificate_contains_errors:
    case WebErrorStatus::certificate_revoked:
    case WebErrorStatus::certificate_is_invalid:
      return LoadTrouble::untrusted;
    default:
      return std::nullopt;
  }
}

}  // namespace hl::rules
