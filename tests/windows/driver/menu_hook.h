#pragma once
// What the driver and its hook DLL agree on. Under wine a menu handle can be
// read only in the process that made it (GetMenuItemInfoW answers nothing
// across processes), so the driver puts a WH_CALLWNDPROC hook on the thread
// that owns the open popup menu and asks that thread, with a registered
// message sent to the menu window, to describe the menu. The hook, running
// in the program's own thread, answers with WM_COPYDATA to the window
// handle that came as wParam.
#include <windows.h>

// The registered message that asks for the open menu's entries.
inline constexpr wchar_t kDescribeMenuMessage[] = L"hl-test-driver-describe-menu";
// dwData of the answer: a JSON array, UTF-8, one object per entry.
inline constexpr ULONG_PTR kMenuDescription = 0x484c4d4e;  // "HLMN"
// The hook procedure's exported name.
inline constexpr char kHookProcName[] = "hl_driver_call_wnd_proc";
