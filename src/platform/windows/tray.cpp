#include "platform/windows/tray.h"

#include <shellapi.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "platform/windows/system_message.h"
#include "tray/tray_commands.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// The program's icon: icon group 32512 of the executable.
constexpr WORD kAppIconGroup = 32512;

Error creation_failure(const char* what, DWORD code) {
  std::string text = std::string("the tray icon cannot be created: ") + what;
  if (code) text += ": " + system_message(code);
  return make_error(text);
}

}  // namespace

// A menu entry whose label, enabled state and check mark change at run time;
// changes from other threads move to the UI thread, where the menu lives.
// The tray, and with it the menu, lives until the loop has ended.
class Win32Tray::Entry final : public MenuItem {
 public:
  Entry(Win32Tray& tray, UINT command) : tray_(tray), command_(command) {}
  void set_label(const std::string& label) override {
    tray_.ui_.run([&tray = tray_, command = command_, label = wide_from_utf8(tray::literal_menu_label(label))]() mutable {
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_STRING;
      info.dwTypeData = label.data();
      SetMenuItemInfoW(tray.menu_, command, FALSE, &info);
    });
  }
  void set_enabled(bool enabled) override {
    tray_.ui_.run([&tray = tray_, command = command_, enabled] {
      EnableMenuItem(tray.menu_, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_DISABLED | MF_GRAYED));
    });
  }
  void set_checked(bool checked) override {
    tray_.ui_.run([&tray = tray_, command = command_, checked] {
      CheckMenuItem(tray.menu_, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    });
  }

 private:
  Win32Tray& tray_;
  const UINT command_;
};

Win32Tray::Win32Tray(std::string identifier, UiThread& ui)
    : identifier_(std::move(identifier)),
      ui_(ui),
      class_name_(wide_from_utf8(identifier_ + "-tray")),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}

Win32Tray::~Win32Tray() {
  if (added_) {
    NOTIFYICONDATAW data = icon_data(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  }
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
}

Result<void> Win32Tray::create(const TrayOptions& options) {
  // The owner window belongs to the thread that makes it, and only that
  // thread hears its messages.
  assert(ui_.is_current());
  if (window_) return make_error("the tray icon cannot be created: it exists already");
  options_ = options;
  tooltip_ = tray::fitted_tooltip(options.tooltip);
  const HINSTANCE instance = GetModuleHandleW(nullptr);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32Tray::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name_.c_str();
  if (!RegisterClassExW(&window_class)) return creation_failure("no window class", GetLastError());
  // Top level, so that the shell's broadcasts reach it; never shown.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, class_name_.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            instance, this);
  if (!window_) {
    const DWORD error = GetLastError();
    UnregisterClassW(class_name_.c_str(), instance);
    return creation_failure("no window", error);
  }

  menu_ = CreatePopupMenu();
  if (!menu_) return creation_failure("no menu", GetLastError());
  for (std::size_t i = 0; i < options.entries.size(); ++i) {
    const TrayEntry& entry = options.entries[i];
    const UINT command = tray::menu_command(i);
    std::wstring label = wide_from_utf8(tray::literal_menu_label(entry.label));
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID;
    info.wID = command;
    if (entry.kind == TrayEntry::Kind::separator) {
      info.fType = MFT_SEPARATOR;
    } else {
      info.fMask |= MIIM_STRING | MIIM_STATE;
      info.fType = MFT_STRING;
      info.dwTypeData = label.data();
      info.fState = (entry.enabled ? MFS_ENABLED : MFS_DISABLED | MFS_GRAYED) |
                    (entry.kind == TrayEntry::Kind::check && entry.checked ? MFS_CHECKED : MFS_UNCHECKED);
    }
    if (!InsertMenuItemW(menu_, static_cast<UINT>(i), TRUE, &info)) return creation_failure("no menu item", GetLastError());
    if (entry.kind != TrayEntry::Kind::separator) entries_[entry.id] = std::make_unique<Entry>(*this, command);
  }

  // The icon at the notification area's size; a build without one shows
  // the icon's place empty.
  icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kAppIconGroup), IMAGE_ICON,
                                        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  if (!add_icon()) return creation_failure("the notification area did not take it", GetLastError());
  return {};
}

NOTIFYICONDATAW Win32Tray::icon_data(UINT flags) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kTrayCallbackMessage;
  data.hIcon = icon_;
  if (flags & NIF_TIP) {
    // fitted_tooltip leaves room for the terminating zero.
    const std::size_t units = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    std::copy_n(tooltip_.begin(), units, data.szTip);
    data.szTip[units] = L'\0';
  }
  return data;
}

bool Win32Tray::add_icon() {
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_TIP | (icon_ ? NIF_ICON : 0));
  added_ = Shell_NotifyIconW(NIM_ADD, &data);
  return added_;
}

MenuItem* Win32Tray::item(const std::string& id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.get();
}

void Win32Tray::set_tooltip(const std::string& text) {
  assert(ui_.is_current());
  tooltip_ = tray::fitted_tooltip(text);
  if (!added_) return;
  NOTIFYICONDATAW data = icon_data(NIF_TIP);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

LRESULT CALLBACK Win32Tray::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray) return tray->handle(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Tray::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallbackMessage) {
    // The classic callback: lParam is the mouse message over the icon.
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
        if (options_.on_activate) options_.on_activate(Activation{});
        break;
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU:
        open_menu();
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    choose(LOWORD(wparam));
    return 0;
  }
  // Explorer started anew: its notification area has forgotten the icon.
  if (taskbar_created_ && message == taskbar_created_) {
    add_icon();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Tray::open_menu() {
  POINT at{};
  GetCursorPos(&at);
  // The menu closes when the user clicks elsewhere only if its owner is the
  // foreground window; the posted message afterwards lets the next click
  // open it again at once, as the documentation of TrackPopupMenu asks.
  SetForegroundWindow(window_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  // The choice arrives as WM_COMMAND.
  TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x, at.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

void Win32Tray::choose(unsigned command) {
  auto index = tray::menu_entry_index(options_.entries, command);
  if (!index) return;
  // A disabled entry cannot be chosen, whatever a sender of WM_COMMAND says.
  const UINT state = GetMenuState(menu_, command, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1) || (state & (MF_DISABLED | MF_GRAYED))) return;
  if (options_.on_menu_item) options_.on_menu_item(options_.entries[*index].id);
}

}  // namespace hl::platform::windows_backend
