#pragma once
// A window's keyboard shortcuts, after the desktop's conventions: reload,
// find, print, zoom, back and forward (history_keys.js), close and quit. A key reaches them
// only once the page has declined it, so a page that handles a key itself
// (and prevents its default) keeps it.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/find_bar.h"
#include "platform/linux/signals.h"

namespace hl::platform::linux_backend {

enum class ShortcutAction {
  none, reload, find, find_next, find_previous, close_find, print, zoom_in, zoom_out, zoom_reset,
  close_window, quit
};

// The action of a key press (keyval as GDK gives it, the modifier state);
// Caps Lock, Num Lock and the like play no part.
ShortcutAction shortcut_for(guint keyval, GdkModifierType state);

struct ShortcutOptions {
  // Where the zoom level is kept across restarts; none: the level is the
  // window's own and starts at the default.
  std::optional<std::string> zoom_file;
  // Ctrl+Q: the shell's quit path (the tray's "quit").
  std::function<void()> quit;
};

class WindowShortcuts {
 public:
  // Puts the view and a find bar into the window (which holds the view).
  WindowShortcuts(WebKitWebView* view, GtkWindow* window, ShortcutOptions options);
  WindowShortcuts(const WindowShortcuts&) = delete;
  WindowShortcuts& operator=(const WindowShortcuts&) = delete;

 private:
  bool run(ShortcutAction action);
  gboolean on_scroll(GdkEventScroll* event);
  void set_zoom(double level);

  WebKitWebView* view_;
  GtkWindow* window_;
  ShortcutOptions options_;
  std::unique_ptr<FindBar> find_bar_;
  double scroll_sum_ = 0;
  Connections signals_;
};

}  // namespace hl::platform::linux_backend
