#pragma once
// Per-monitor DPI: the process is DPI-aware per monitor, so every size the
// system reports is in physical pixels; configured sizes are logical pixels
// (96 to the inch) and are scaled by the DPI of the window's monitor.
// The newer calls are looked up at run time: older systems (and wine) lack
// some of them.
#include <windows.h>

namespace hl::platform::windows_backend {

inline constexpr UINT kDefaultDpi = 96;

// Makes the process per-monitor DPI-aware (version 2 where the system has
// it, else version 1, else system-aware). The executable's manifest says
// the same; this covers a copy run without it. Before the first window.
void enable_per_monitor_dpi_awareness();

// The DPI of the window's monitor, as the window sees it.
UINT dpi_for_window(HWND window);

// Logical pixels at 96 DPI to physical pixels at `dpi`.
int scale_for_dpi(int logical, UINT dpi);

// The outer size of a window of this style whose client area is `client`
// physical pixels at `dpi` (title bar and borders added).
SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace hl::platform::windows_backend
