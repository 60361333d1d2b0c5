// The driver's hook DLL (see menu_hook.h): loaded into the program's UI
// thread by SetWindowsHookExW, it describes the open popup menu when the
// driver asks. It only reads the menu; every message goes on unchanged.
#include "menu_hook.h"

#include <string>

#include "json_text.h"

namespace {

#ifndef MN_GETHMENU
constexpr UINT MN_GETHMENU = 0x01E1;
#endif

std::string describe(HMENU menu) {
  std::string out = "[";
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t label[512] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING | MIIM_SUBMENU;
    item.dwTypeData = label;
    item.cch = static_cast<UINT>(std::size(label) - 1);
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) {
      out += std::string(i ? "," : "") + "{\"position\":" + std::to_string(i + 1) + ",\"error\":" +
             std::to_string(GetLastError()) + "}";
      continue;
    }
    bool separator = (item.fType & MFT_SEPARATOR) != 0;
    out += std::string(i ? "," : "") + "{\"position\":" + std::to_string(i + 1) +
           ",\"id\":" + std::to_string(item.wID) +
           ",\"label\":" + hl_driver::json_string(separator ? std::wstring_view() : std::wstring_view(label)) +
           ",\"separator\":" + hl_driver::json_bool(separator) +
           ",\"checked\":" + hl_driver::json_bool((item.fState & MFS_CHECKED) != 0) +
           ",\"enabled\":" + hl_driver::json_bool((item.fState & (MFS_DISABLED | MFS_GRAYED)) == 0) +
           ",\"default\":" + hl_driver::json_bool((item.fState & MFS_DEFAULT) != 0) +
           ",\"submenu\":" + hl_driver::json_bool(item.hSubMenu != nullptr) + "}";
  }
  return out + "]";
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK hl_driver_call_wnd_proc(int code, WPARAM wparam, LPARAM lparam) {
  static const UINT describe_menu = RegisterWindowMessageW(kDescribeMenuMessage);
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (sent->message == describe_menu && describe_menu != 0) {
      auto menu = reinterpret_cast<HMENU>(SendMessageW(sent->hwnd, MN_GETHMENU, 0, 0));
      std::string text = menu ? describe(menu) : std::string("null");
      COPYDATASTRUCT answer{kMenuDescription, static_cast<DWORD>(text.size()), text.data()};
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(reinterpret_cast<HWND>(sent->wParam), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&answer),
                          SMTO_NORMAL, 5000, &ignored);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
