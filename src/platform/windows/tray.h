#pragma once
// The tray icon on Windows: an icon in the shell's notification area
// (Shell_NotifyIconW) with its menu, owned by a top-level window of the
// tray's own that is never shown. A top-level window hears the shell's
// "TaskbarCreated" broadcast when Explorer starts again, and the icon is then
// added anew.
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace hl::platform::windows_backend {

// The icon's callback message: lParam carries the mouse message over the
// icon (the notification area's classic way).
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// The icon's number among the owner window's icons.
inline constexpr UINT kTrayIconId = 1;

class Win32Tray final : public Tray {
 public:
  // identifier: the application identifier; the owner window's class is
  // "<identifier>-tray". Menu item changes from other threads reach the menu
  // through `ui`. Made, used and destroyed on the UI thread.
  Win32Tray(std::string identifier, UiThread& ui);
  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  Result<void> create(const TrayOptions& options) override;
  MenuItem* item(const std::string& id) override;
  void set_tooltip(const std::string& text) override;
  // True once the notification area took the icon.
  bool has_host() const override { return added_; }

  // The owner window, the menu and the icon shown (none when the
  // executable has no icon group 32512), for tests and the window shell.
  HWND window() const { return window_; }
  HMENU menu() const { return menu_; }
  HICON icon() const { return icon_; }

 private:
  class Entry;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  NOTIFYICONDATAW icon_data(UINT flags) const;
  bool add_icon();
  void open_menu();
  void choose(unsigned command);

  const std::string identifier_;
  UiThread& ui_;
  TrayOptions options_;
  std::wstring class_name_;
  const UINT taskbar_created_;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  HICON icon_ = nullptr;
  std::u16string tooltip_;
  bool added_ = false;
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

}  // namespace hl::platform::windows_backend
