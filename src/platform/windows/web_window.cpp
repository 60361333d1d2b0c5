/*
 * A top-level Win32 window that hosts one engine view, as the main window or a pop-up. create()
 * makes it hidden and sizes it for its DPI, and attach_view() fits the view to the client area.
 * on_message keeps the view fitted, reports moves and resizes to the host's window-state service
 * once tracking starts, sets the minimum track size, and sends close requests on: the main
 * window's to the shell or quit, a pop-up's to forget_popup. fit_to_work_area() fits the chosen
 * size to the monitor's work area, and full screen saves the placement and style it later
 * restores.
 */
#include "platform/windows/web_window.h"

#include <algorithm>

#include "platform/windows/dpi.h"
#include "platform/windows/web_host.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// The frame and title bar that a decorated window has and an undecorated
// one lacks.
constexpr LONG_PTR kFrameStyles = WS_OVERLAPPEDWINDOW;

// Placement only: no change of z-order and no activation.
constexpr UINT kPlaceOnly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

}  // namespace

Win32WebWindow::Win32WebWindow(Win32WebHost& host, Kind kind, std::string label)
    : host_(host), kind_(kind), label_(std::move(label)) {}

Win32WebWindow::~Win32WebWindow() {
  // The view is closed before its parent window is destroyed.
  if (view_) view_->close();
  if (window_) {
    // No message reaches this object from here on.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

Result<void> Win32WebWindow::create(const std::wstring& class_name, std::string_view title, SIZE client, SIZE minimum) {
  minimum_ = minimum;
  // Made at the system's default place, hidden; sized once its monitor,
  // and with it its DPI, is known.
  window_ = CreateWindowExW(0, class_name.c_str(), wide_from_utf8(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, std::max(1L, client.cx), std::max(1L, client.cy), nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_) return make_error("the window cannot be created (error " + std::to_string(GetLastError()) + ")");
  const UINT window_dpi = dpi();
  // The client size is logical. Scaled by the window's DPI it becomes the physical size, kept as
  // chosen_size_ for fit_to_work_area() to start from.
  const SIZE physical{scale_for_dpi(std::max(1L, client.cx), window_dpi), scale_for_dpi(std::max(1L, client.cy), window_dpi)};
  chosen_size_ = {static_cast<std::uint32_t>(physical.cx), static_cast<std::uint32_t>(physical.cy)};
  // The system keeps the window within the screen; fit_to_work_area()
  // then fits it to the work area.
  const SIZE outer = outer_size_for_client(
      physical,
      static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)),
      window_dpi);
  // SWP_NOMOVE keeps the default position that CW_USEDEFAULT gave.
  SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, kPlaceOnly | SWP_NOMOVE);
  // An Explorer run by another user (elevated program) could not tell the
  // button's making otherwise. A failure leaves the message as it was.
  ChangeWindowMessageFilterEx(window_, TaskbarOverlay::button_created_message(), MSGFLT_ALLOW, nullptr);
  return {};
}

void Win32WebWindow::attach_view(std::unique_ptr<EngineView> view) {
  view_ = std::move(view);
  // Fitted at once: no WM_SIZE may come before the next resize.
  fit_view();
}

UINT Win32WebWindow::dpi() const { return dpi_for_window(window_); }

void Win32WebWindow::fit_view() {
  // A minimised window's client area is empty, so the view keeps its last bounds.
  if (!view_ || IsIconic(window_)) return;
  RECT client{};
  if (GetClientRect(window_, &client)) view_->set_bounds(client);
}

LRESULT Win32WebWindow::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      fit_view();
      report_size();
      return 0;
    case WM_MOVE:
      report_position();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT window_dpi = dpi();
      // A minimum lowered by fit_to_work_area() wins over the scaled one, so a window fitted to a
      // small work area is not pushed back up when dragged.
      const SIZE minimum = fitted_minimum_ ? *fitted_minimum_
                                           : SIZE{scale_for_dpi(std::max(0L, minimum_.cx), window_dpi),
                                                  scale_for_dpi(std::max(0L, minimum_.cy), window_dpi)};
      // The minimum is for the client area, while the track size limits the outer size, so the
      // frame is added first.
      const SIZE outer = outer_size_for_client(
          minimum,
          static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
          static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), window_dpi);
      limits->ptMinTrackSize.x = outer.cx;
      limits->ptMinTrackSize.y = outer.cy;
      return 0;
    }
    case WM_DPICHANGED: {
      // The system's suggestion keeps the window's logical size on the new
      // monitor, where the pointer dragged it.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, kPlaceOnly);
      return 0;
    }
    case WM_SETFOCUS:
      if (view_) view_->focus();
      return 0;
    case WM_CLOSE:
      // The state service sees every close request, whether the window is main or a pop-up.
      if (auto* state = host_.window_state()) state->close_requested(label_, snapshot());
      if (kind_ == Kind::main) {
        // The main window is never destroyed: its close request goes to the
        // shell (which hides it to the tray).
        if (host_.main_options().on_close_request) host_.main_options().on_close_request();
        else host_.quit(0);
        return 0;
      }
      // A pop-up goes with its close.
      host_.forget_popup(label_);
      return 0;
    case WM_ENDSESSION:
      // wparam is non-zero only when the session really ends.
      if (wparam) host_.end_session();
      return 0;
    case WM_DESTROY:
      // Covers a destruction that does not come from this object's destructor.
      if (view_) view_->close();
      return 0;
    default:
      // The registered message is known only at run time, so it cannot be a case label. Only the
      // main window has the overlay.
      if (message == TaskbarOverlay::button_created_message() && kind_ == Kind::main) {
        overlay_.button_created(window_);
        return 0;
      }
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

// Windows reports every change of the client area; a move is a change of
// the outer position (which also shifts "prev_x"/"prev_y"), a resize one of
// the inner size.
void Win32WebWindow::report_position() {
  persist::WindowStateService* state = host_.window_state();
  if (!state || !tracked_) return;
  RECT outer{};
  if (!GetWindowRect(window_, &outer)) return;
  const persist::Point position{outer.left, outer.top};
  // Repeated reports of the same position are dropped; only changes go to the service.
  if (position == reported_position_) return;
  reported_position_ = position;
  // The minimised flag goes with each move, since a minimised window's rectangle is not where it
  // would be restored.
  state->window_moved(label_, position, IsIconic(window_) != FALSE);
}

void Win32WebWindow::report_size() {
  persist::WindowStateService* state = host_.window_state();
  if (!state || !tracked_) return;
  RECT client{};
  if (!GetClientRect(window_, &client)) return;
  const persist::Size size{static_cast<std::uint32_t>(std::max(0L, client.right - client.left)),
                           static_cast<std::uint32_t>(std::max(0L, client.bottom - client.top))};
  if (size == reported_size_) return;
  reported_size_ = size;
  state->window_resized(label_, size, IsIconic(window_) != FALSE, IsZoomed(window_) != FALSE);
}

persist::WindowSnapshot Win32WebWindow::snapshot() {
  persist::WindowSnapshot snap;
  const bool hidden = !IsWindowVisible(window_);
  const bool minimized = IsIconic(window_) != FALSE;
  // A window minimised from maximised is maximised again when restored.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  const bool restores_maximized =
      minimized && GetWindowPlacement(window_, &placement) && (placement.flags & WPF_RESTORETOMAXIMIZED);
  // A hidden window waiting to be shown maximised counts as maximised.
  snap.maximized = IsZoomed(window_) != FALSE || restores_maximized || (hidden && maximize_on_show_);
  snap.minimized = minimized;
  snap.fullscreen = fullscreen_;
  // In full screen the live style has lost its frame, so the saved windowed style says whether the
  // window is decorated.
  snap.decorated = fullscreen_ ? (windowed_style_ & WS_CAPTION) == WS_CAPTION
                               : (GetWindowLongPtrW(window_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  RECT client{}, outer{};
  if (GetClientRect(window_, &client))
    snap.inner_size = persist::Size{static_cast<std::uint32_t>(std::max(0L, client.right - client.left)),
                                    static_cast<std::uint32_t>(std::max(0L, client.bottom - client.top))};
  if (GetWindowRect(window_, &outer)) snap.outer_position = persist::Point{outer.left, outer.top};
  return snap;
}

std::vector<persist::Rect> Win32WebWindow::monitors() {
  std::vector<persist::Rect> out;
  // The callback appends each monitor's full rectangle, not its work area, with the size clamped
  // at 0.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR, HDC, LPRECT area, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<persist::Rect>*>(list)->push_back(
            {area->left, area->top, static_cast<std::uint32_t>(std::max(0L, area->right - area->left)),
             static_cast<std::uint32_t>(std::max(0L, area->bottom - area->top))});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

Result<void> Win32WebWindow::set_decorated(bool decorated) {
  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  // Decorated: WS_POPUP is dropped and the frame added; undecorated: the reverse. A style already
  // as wanted changes nothing.
  const LONG_PTR wanted = decorated ? (style & ~WS_POPUP) | kFrameStyles : (style & ~kFrameStyles) | WS_POPUP;
  if (wanted == style) return {};
  SetWindowLongPtrW(window_, GWL_STYLE, wanted);
  // SWP_FRAMECHANGED makes the system lay out the new frame without moving or sizing the window.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0, kPlaceOnly | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  return {};
}

Result<void> Win32WebWindow::move_outer(persist::Point position) {
  if (!SetWindowPos(window_, nullptr, position.x, position.y, 0, 0, kPlaceOnly | SWP_NOSIZE))
    return make_error("the window cannot be moved (error " + std::to_string(GetLastError()) + ")");
  return {};
}

Result<void> Win32WebWindow::set_inner_size(persist::Size size) {
  // The upper bound is LONG's maximum, so the casts below cannot overflow.
  if (size.width == 0 || size.height == 0 || size.width > 0x7FFF'FFFF || size.height > 0x7FFF'FFFF)
    return make_error("a window cannot be that size");
  const SIZE outer = outer_size_for_client(
      SIZE{static_cast<LONG>(size.width), static_cast<LONG>(size.height)},
      static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)),
      dpi());
  // Recorded as the choice that fit_to_work_area() starts from.
  chosen_size_ = size;
  if (!SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, kPlaceOnly | SWP_NOMOVE))
    return make_error("the window cannot be sized (error " + std::to_string(GetLastError()) + ")");
  return {};
}

void Win32WebWindow::fit_to_work_area() {
  // A full-screen, maximised, pending-maximise or minimised window has its size set by the system
  // or by show(), so nothing is fitted.
  if (fullscreen_ || maximize_on_show_ || IsZoomed(window_) || IsIconic(window_)) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT outer{}, client{};
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor) ||
      !GetWindowRect(window_, &outer) || !GetClientRect(window_, &client))
    return;
  const UINT window_dpi = dpi();
  const persist::Size minimum{static_cast<std::uint32_t>(scale_for_dpi(std::max(0L, minimum_.cx), window_dpi)),
                              static_cast<std::uint32_t>(scale_for_dpi(std::max(0L, minimum_.cy), window_dpi))};
  const RECT& work = monitor.rcWork;
  // The frame is outer minus client. Example: an outer 1216×939 around a client of 1200×900 gives
  // 16×39.
  const persist::Size frame{
      static_cast<std::uint32_t>(std::max(0L, (outer.right - outer.left) - (client.right - client.left))),
      static_cast<std::uint32_t>(std::max(0L, (outer.bottom - outer.top) - (client.bottom - client.top)))};
  const auto fit = persist::fit_to_work_area(
      chosen_size_, minimum,
      {work.left, work.top, static_cast<std::uint32_t>(std::max(0L, work.right - work.left)),
       static_cast<std::uint32_t>(std::max(0L, work.bottom - work.top))},
      frame, persist::Point{outer.left, outer.top});
  // A lowered minimum is kept for WM_GETMINMAXINFO; one left as it was clears the old value.
  if (fit.minimum != minimum)
    fitted_minimum_ = SIZE{static_cast<LONG>(fit.minimum.width), static_cast<LONG>(fit.minimum.height)};
  else
    fitted_minimum_.reset();
  // Told first: the resize that follows shows the fitted size, not the
  // user's choice.
  if (auto* state = host_.window_state()) state->window_fitted(label_, chosen_size_, fit.inner_size);
  const SIZE shown = outer_size_for_client(
      SIZE{static_cast<LONG>(fit.inner_size.width), static_cast<LONG>(fit.inner_size.height)},
      static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)),
      window_dpi);
  // With no new position from the fit, the window stays where it is.
  const POINT at = fit.position ? POINT{fit.position->x, fit.position->y} : POINT{outer.left, outer.top};
  SetWindowPos(window_, nullptr, at.x, at.y, shown.cx, shown.cy, kPlaceOnly);
}

Result<void> Win32WebWindow::maximize() {
  // A hidden window shown maximised would show at once.
  if (!IsWindowVisible(window_)) maximize_on_show_ = true;
  else ShowWindow(window_, SW_MAXIMIZE);
  return {};
}

Result<void> Win32WebWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen == fullscreen_) return {};
  if (fullscreen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    windowed_placement_.length = sizeof windowed_placement_;
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor) ||
        !GetWindowPlacement(window_, &windowed_placement_))
      return make_error("the window cannot go full screen");
    windowed_style_ = GetWindowLongPtrW(window_, GWL_STYLE);
    fullscreen_ = true;
    // The frame is removed before the window covers the whole monitor, placed on top.
    SetWindowLongPtrW(window_, GWL_STYLE, (windowed_style_ & ~kFrameStyles) | WS_POPUP);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    fullscreen_ = false;
    // WS_VISIBLE is taken from the current style, so restoring the style neither shows nor hides
    // the window.
    SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_ | (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE));
    // The saved placement brings back the windowed position, size and maximised state.
    SetWindowPlacement(window_, &windowed_placement_);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, kPlaceOnly | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  }
  return {};
}

Result<void> Win32WebWindow::show() {
  // Example: maximize() on the hidden window before its first show makes show() use
  // SW_SHOWMAXIMIZED. Every later show uses SW_SHOW, and the flag is cleared either way.
  const bool maximized = !ever_shown_ && maximize_on_show_;
  ever_shown_ = true;
  maximize_on_show_ = false;
  // The first show takes the restored maximised state; later shows keep
  // whatever state the window had when hidden.
  ShowWindow(window_, maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
  return {};
}

Result<void> Win32WebWindow::hide() {
  ShowWindow(window_, SW_HIDE);
  return {};
}

Result<void> Win32WebWindow::minimize() {
  ShowWindow(window_, SW_MINIMIZE);
  return {};
}

Result<void> Win32WebWindow::unminimize() {
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

Result<void> Win32WebWindow::set_focus() {
  // The system may refuse a process the foreground (the user is busy in
  // another program); it then flashes the button instead. Not a failure.
  SetForegroundWindow(window_);
  if (view_) view_->focus();
  return {};
}

Result<bool> Win32WebWindow::is_visible() { return IsWindowVisible(window_) != FALSE; }

Result<bool> Win32WebWindow::is_minimized() { return IsIconic(window_) != FALSE; }

// Compares the foreground window with this top-level window; focus inside the view does not change
// the answer.
Result<bool> Win32WebWindow::is_focused() { return GetForegroundWindow() == window_; }

Result<void> Win32WebWindow::eval(std::string_view script) {
  if (!view_) return make_error("the window has no web view");
  return view_->execute_script(script);
}

Result<void> Win32WebWindow::load_url(std::string_view url) {
  if (!view_) return make_error("the window has no web view");
  return view_->navigate(url);
}

Result<void> Win32WebWindow::set_title(std::string_view title) {
  if (!SetWindowTextW(window_, wide_from_utf8(title).c_str()))
    return make_error("the title cannot be set (error " + std::to_string(GetLastError()) + ")");
  return {};
}

// No view gives an empty address.
std::string Win32WebWindow::current_url() { return view_ ? view_->source() : std::string(); }

void Win32WebWindow::set_unread(const std::vector<std::uint8_t>* rgba, std::uint32_t) {
  // Only the main window has the taskbar overlay; calls for a pop-up do nothing.
  if (kind_ != Kind::main) return;
  ignore_failure(overlay_.set(window_, rgba));
}

}  // namespace hl::platform::windows_backend
