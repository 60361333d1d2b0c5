#pragma once
// The keys the program takes from a view before the page sees them, and the
// main window's zoom level kept across restarts. The engine keeps its own
// keys (reload, find, print, zoom, back, forward); DevTools stay off
// (engine.cpp).
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace hl::platform::windows_backend {

namespace webview2 {
struct ICoreWebView2Controller;
}  // namespace webview2

class Win32UiThread;

enum class WindowKey {
  none,
  close_window,  // Ctrl+W: as the window's close button
  quit,          // Ctrl+Q: the tray's "quit"
};

// The program's key for a virtual key pressed with these modifiers: Ctrl
// alone with W or Q.
WindowKey window_key_for(UINT virtual_key, bool ctrl, bool shift, bool alt);

// Ctrl+W closes `window` (WM_CLOSE: the main window hides to the tray, a
// pop-up closes); Ctrl+Q runs `quit`. Both are taken from the page (the
// key's press and release are handled) and run on the UI thread after the
// engine's event. The handler lives with the controller.
Result<void> take_window_keys(webview2::ICoreWebView2Controller* controller, HWND window, Win32UiThread& ui,
                              std::function<void()> quit);

// Applies the level kept in `zoom_file` (before the first navigation), then
// keeps every change of the view's zoom, clamped to the allowed range (a
// level beyond it is set back into it), in that file.
Result<void> keep_zoom(webview2::ICoreWebView2Controller* controller, const std::string& zoom_file);

}  // namespace hl::platform::windows_backend
