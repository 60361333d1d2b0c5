#pragma once
// One shell window with its one engine view: placement in physical pixels
// for the window-state service, per-monitor DPI, the close request, the
// unread mark on the taskbar button.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/engine.h"
#include "platform/windows/overlay.h"

namespace hl::platform::windows_backend {

class Win32WebHost;

class Win32WebWindow final : public Window, public persist::WindowPort {
 public:
  enum class Kind { main, popup };

  Win32WebWindow(Win32WebHost& host, Kind kind, std::string label);
  // Closes the view and destroys the window.
  ~Win32WebWindow() override;
  Win32WebWindow(const Win32WebWindow&) = delete;
  Win32WebWindow& operator=(const Win32WebWindow&) = delete;

  // Creates the window, hidden, of the class `class_name`, with a client
  // area of `client` logical pixels on the monitor the system places it on,
  // and at least `minimum` logical pixels.
  Result<void> create(const std::wstring& class_name, std::string_view title, SIZE client, SIZE minimum);
  // The view fills the client area from now on.
  void attach_view(std::unique_ptr<EngineView> view);
  // The size the window is meant to have (the configured one, or the one
  // restored) fitted to the work area of its monitor (the monitor less the
  // taskbar), with the minimum relaxed likewise; the window-state service
  // keeps the size meant. Before the first show. A maximised or full-screen
  // window is sized by the system.
  void fit_to_work_area();

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_focused() override;
  Result<void> eval(std::string_view script) override;
  Result<void> load_url(std::string_view url) override;
  Result<void> set_title(std::string_view title) override;
  std::string current_url() override;
  // The main window's taskbar button carries the mark; a pop-up has none.
  void set_unread(const std::vector<std::uint8_t>* rgba, std::uint32_t count) override;

  // persist::WindowPort, in physical pixels. A window restored maximised
  // while hidden counts as maximised (it will be shown so), and so does one
  // minimised from maximised (it comes back so).
  persist::WindowSnapshot snapshot() override;
  std::vector<persist::Rect> monitors() override;
  Result<void> set_decorated(bool decorated) override;
  Result<void> move_outer(persist::Point position) override;
  Result<void> set_inner_size(persist::Size size) override;
  Result<void> maximize() override;
  Result<void> set_fullscreen(bool fullscreen) override;

  HWND handle() const { return window_; }
  Kind kind() const { return kind_; }
  // The window-state service has taken the window (restored or recorded
  // it): its moves and resizes are reported from now on, not the ones of
  // its making.
  void start_tracking() { tracked_ = true; }
  EngineView* view() const { return view_.get(); }
  // Whether the window has been shown in this run: one never shown has no
  // placement of its own to tell.
  bool ever_shown() const { return ever_shown_; }

  // The window class's procedure hands every message of this window here,
  // from WM_NCCREATE on (which binds the handle: CreateWindowExW has not
  // returned it yet).
  void bind(HWND window) { window_ = window; }
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void fit_view();
  void report_position();
  void report_size();
  UINT dpi() const;

  Win32WebHost& host_;
  Kind kind_;
  std::string label_;
  HWND window_ = nullptr;
  std::unique_ptr<EngineView> view_;
  SIZE minimum_{};  // logical pixels
  // Physical pixels: the inner size the window is meant to have, and the
  // minimum where the work area is smaller than the configured one.
  persist::Size chosen_size_;
  std::optional<SIZE> fitted_minimum_;
  bool tracked_ = false;
  bool ever_shown_ = false;
  // A saved maximised state applied while the window was hidden: the first
  // show maximises it (ShowWindow would otherwise show it normal).
  bool maximize_on_show_ = false;
  bool fullscreen_ = false;
  // The style and placement from before full screen.
  LONG_PTR windowed_style_ = 0;
  WINDOWPLACEMENT windowed_placement_{};
  std::optional<persist::Point> reported_position_;
  std::optional<persist::Size> reported_size_;
  TaskbarOverlay overlay_;
};

}  // namespace hl::platform::windows_backend
