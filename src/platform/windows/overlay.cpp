/*
 * Puts the unread mark on a window's taskbar button. set stores the mark and apply shows it: on
 * first use it creates and initialises the ITaskbarList3 object, then builds a 32 x 32 icon, sets
 * it as the overlay and destroys its own copy. button_created drops the held taskbar object and
 * applies the stored mark again.
 */
#include "platform/windows/overlay.h"

#include <cstring>
#include <string>

#include "platform/windows/com.h"
#include "rules/icon_bits.h"

namespace hl::platform::windows_backend {

HICON icon_from_rgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // The size check and the BGRA and 1-bit mask conversion are done by rules::icon_bits_from_rgba;
  // when it yields nothing, no icon is made.
  const auto bits = rules::icon_bits_from_rgba(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!bits) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* colour_bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &colour_bits, nullptr, 0);
  if (!colour) return nullptr;
  // The DIB section holds width*height*4 bytes, 4096 for 32 x 32.
  std::memcpy(colour_bits, bits->bgra.data(), bits->bgra.size());
  HBITMAP mask = CreateBitmap(width, height, 1, 1, bits->mask.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO icon_info{};
    icon_info.fIcon = TRUE;
    icon_info.hbmMask = mask;
    icon_info.hbmColor = colour;
    // The system copies both bitmaps.
    icon = CreateIconIndirect(&icon_info);
    DeleteObject(mask);
  }
  // The colour bitmap is deleted on every path once CreateIconIndirect has run or been skipped.
  DeleteObject(colour);
  return icon;
}

TaskbarOverlay::~TaskbarOverlay() {
  if (taskbar_) taskbar_->Release();
}

UINT TaskbarOverlay::button_created_message() {
  // The function-local static registers the message once, on the first call.
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

Result<void> TaskbarOverlay::set(HWND window, const std::vector<std::uint8_t>* rgba) {
  if (rgba) mark_ = *rgba;
  else mark_.reset();
  return apply(window);
}

void TaskbarOverlay::button_created(HWND window) {
  // The taskbar object made before may belong to a taskbar that is gone.
  if (taskbar_) {
    taskbar_->Release();
    taskbar_ = nullptr;
  }
  // Without a stored mark there is nothing to restore. A failure is dropped because no caller
  // waits for it.
  if (mark_) ignore_failure(apply(window));
}

Result<void> TaskbarOverlay::apply(HWND window) {
  if (!taskbar_) {
    ITaskbarList3* taskbar = nullptr;
    HRESULT made = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&taskbar));
    if (FAILED(made)) return make_error("the taskbar cannot be reached (HRESULT " + hresult_hex(made) + ")");
    // On a failed HrInit the object is released and taskbar_ stays null, so the next apply tries
    // again from the start.
    if (HRESULT ready = taskbar->HrInit(); FAILED(ready)) {
      taskbar->Release();
      return make_error("the taskbar cannot be reached (HRESULT " + hresult_hex(ready) + ")");
    }
    taskbar_ = taskbar;
  }
  HICON icon = nullptr;
  if (mark_) {
    // A mark that makes no icon clears the overlay, as no mark does.
    icon = icon_from_rgba(*mark_, 32, 32);
  }
  // The taskbar keeps its own copy of the icon.
  const HRESULT result = taskbar_->SetOverlayIcon(window, icon, L"");
  if (icon) DestroyIcon(icon);
  if (FAILED(result)) return make_error("the taskbar overlay cannot be set (HRESULT " + hresult_hex(result) + ")");
  return {};
}

}  // namespace hl::platform::windows_backend
