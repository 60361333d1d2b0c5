#include "platform/linux/context_menu.h"

#include <vector>

namespace hl::platform::linux_backend {

bool context_menu_keeps(WebKitContextMenuAction action, bool developer_extras) {
  // A list of what stays, not of what goes: an entry a later engine adds
  // (and that might fetch or open something) is left out until looked at.
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    // The page's own media element, already loaded by the page.
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    // The window's own history and page; the navigation handler still
    // judges where they lead.
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return developer_extras;
    default:
      return false;
  }
}

namespace {

// Keeps the entries that stay (a submenu is pruned in turn and goes when
// nothing is left in it), and no separator at either end or twice in a row.
void prune(WebKitContextMenu* menu, bool developer_extras) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  std::vector<WebKitContextMenuItem*> drop;
  bool separator_pending = false, any_kept = false;
  WebKitContextMenuItem* last_separator = nullptr;
  for (WebKitContextMenuItem* item : items) {
    if (webkit_context_menu_item_is_separator(item)) {
      if (!any_kept || separator_pending) drop.push_back(item);
      else separator_pending = true, last_separator = item;
      continue;
    }
    bool keep = context_menu_keeps(webkit_context_menu_item_get_stock_action(item), developer_extras);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item); keep && submenu) {
      prune(submenu, developer_extras);
      keep = webkit_context_menu_get_n_items(submenu) > 0;
    }
    if (keep) {
      any_kept = true;
      separator_pending = false;
    } else {
      drop.push_back(item);
    }
  }
  if (separator_pending && last_separator) drop.push_back(last_separator);
  for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
}

}  // namespace

void attach_context_menu(WebKitWebView* view, Connections& signals) {
  signals.add(view, "context-menu",
              G_CALLBACK(+[](WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                             gpointer) -> gboolean {
                const bool extras = webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
                prune(menu, extras);
                // An empty menu is not shown at all.
                return webkit_context_menu_get_n_items(menu) == 0;
              }),
              nullptr);
}

}  // namespace hl::platform::linux_backend
