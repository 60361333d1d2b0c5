#pragma once
// The unread mark on a window's taskbar button: the taskbar's overlay icon
// (ITaskbarList3::SetOverlayIcon).
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "util/result.h"

namespace hl::platform::windows_backend {

// An icon made from a 32 x 32 RGBA image (rows top-down, 4 bytes a pixel):
// straight alpha, with the AND mask taken from it. Null when the image has
// another size or the system refuses. The caller destroys it (DestroyIcon).
HICON icon_from_rgba(const std::vector<std::uint8_t>& rgba, int width, int height);

// One window's overlay. The last mark is remembered and set again when the
// taskbar makes the window's button (again): a window started hidden has no
// button yet, and a restarted Explorer forgets every overlay.
class TaskbarOverlay {
 public:
  TaskbarOverlay() = default;
  ~TaskbarOverlay();
  TaskbarOverlay(const TaskbarOverlay&) = delete;
  TaskbarOverlay& operator=(const TaskbarOverlay&) = delete;

  // The mark: an RGBA image, or none (clears the overlay).
  Result<void> set(HWND window, const std::vector<std::uint8_t>* rgba);
  // The registered "TaskbarButtonCreated" message reached the window.
  void button_created(HWND window);

  // The message the taskbar sends when it has made a window's button.
  static UINT button_created_message();

 private:
  Result<void> apply(HWND window);

  ITaskbarList3* taskbar_ = nullptr;
  std::optional<std::vector<std::uint8_t>> mark_;
};

}  // namespace hl::platform::windows_backend
