/*
 * Lets a view's Ctrl+W and Ctrl+Q reach the program instead of the page, and keeps the view's zoom
 * level in a file. take_window_keys hooks the controller's accelerator-key event, maps each key
 * through window_key_for and acts only on its press. keep_zoom applies the saved level once, then
 * clamps and saves every later change.
 */
#include "platform/windows/web_keys.h"

#include <utility>

#include "platform/windows/com.h"
#include "platform/windows/webview2/all.h"
#include "rules/zoom.h"
#include "platform/windows/ui_thread.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

// Whether a key is down, as the thread's keyboard state has it while the
// key's message is handled.
bool down(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

WindowKey window_key_for(UINT virtual_key, bool ctrl, bool shift, bool alt) {
  // Ctrl must be down and both Shift and Alt up, so Ctrl+Shift+W gives none and the key goes on to
  // the page.
  if (!ctrl || shift || alt) return WindowKey::none;
  switch (virtual_key) {
    case 'W': return WindowKey::close_window;
    case 'Q': return WindowKey::quit;
    default: return WindowKey::none;
  }
}

Result<void> take_window_keys(ICoreWebView2Controller* controller, HWND window, Win32UiThread& ui,
                              std::function<void()> quit) {
  if (controller == nullptr) return make_error("the view has no controller");
  auto handler = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      [window, &ui, quit = std::move(quit)](ICoreWebView2Controller*,
                                            ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        UINT key = 0;
        // A key whose kind or virtual-key code cannot be read is left to the page.
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
        // With Alt the keys come as system keys: never the program's.
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP) return S_OK;
        // The modifiers come from the thread's keyboard state at this moment, not from the event's
        // arguments.
        const WindowKey action = window_key_for(key, down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU));
        if (action == WindowKey::none) return S_OK;
        // The key is marked handled on both its press and its release, so the page sees neither
        // half of it.
        args->put_Handled(TRUE);
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
        if (action == WindowKey::close_window) {
          // Posted rather than sent, so the window closes only after this handler has returned to
          // the engine.
          PostMessageW(window, WM_CLOSE, 0, 0);
        } else {
          // After the engine's event: the quit may end the loop and the views.
          ui.start_timer(0, quit);
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  if (FAILED(controller->add_AcceleratorKeyPressed(handler.get(), &token)))
    return make_error("the view's keys cannot be followed");
  return {};
}

Result<void> keep_zoom(ICoreWebView2Controller* controller, const std::string& zoom_file) {
  if (controller == nullptr) return make_error("the view has no controller");
  // The saved level is applied before any navigation, so the first page already opens at it.
  controller->put_ZoomFactor(rules::load_zoom(zoom_file));
  auto handler = make_handler<ICoreWebView2ZoomFactorChangedEventHandler>(
      [zoom_file](ICoreWebView2Controller* sender, IUnknown*) {
        double factor = rules::kDefaultZoom;
        // A level that cannot be read changes nothing in the view and saves nothing.
        if (sender == nullptr || FAILED(sender->get_ZoomFactor(&factor))) return S_OK;
        const double level = rules::clamp_zoom(factor);
        // Setting it back raises the event again, with the level kept here.
        if (level != factor) sender->put_ZoomFactor(level);
        // The clamped level is what gets saved; a failed write is ignored and the view keeps its
        // level.
        ignore_failure(rules::save_zoom(zoom_file, level));
        return S_OK;
      });
  EventRegistrationToken token{};
  if (FAILED(controller->add_ZoomFactorChanged(handler.get(), &token)))
    return make_error("the view's zoom cannot be followed");
  return {};
}

}  // namespace hl::platform::windows_backend
