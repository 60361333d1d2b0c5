#include "platform/windows/dpi.h"

namespace hl::platform::windows_backend {
namespace {

template <class Fn>
Fn user32_call(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

void enable_per_monitor_dpi_awareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set_context = user32_call<SetContext>("SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, then _PER_MONITOR_AWARE.
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
    if (set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3)))) return;
    // Already set (by the manifest): nothing more to do.
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  if (HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    using SetAwareness = HRESULT(WINAPI*)(int);
    auto set_awareness =
        reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    // PROCESS_PER_MONITOR_DPI_AWARE; E_ACCESSDENIED: already set.
    const HRESULT result = set_awareness ? set_awareness(2) : E_NOTIMPL;
    if (SUCCEEDED(result) || result == E_ACCESSDENIED) return;
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto set_aware = user32_call<SetAware>("SetProcessDPIAware")) set_aware();
}

UINT dpi_for_window(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto get_dpi = user32_call<GetDpi>("GetDpiForWindow");
  if (get_dpi && window) {
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

int scale_for_dpi(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), kDefaultDpi); }

SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_call<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  const BOOL adjusted = adjust_for_dpi ? adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)
                                       : AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  if (!adjusted) return client;
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace hl::platform::windows_backend
