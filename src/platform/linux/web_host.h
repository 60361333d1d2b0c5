#pragma once
// The window shell on GTK 3 + WebKitGTK 4.1.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace hl::platform::linux_backend {

class GtkWebHost;

class WebWindow final : public Window {
 public:
  WebWindow(std::string label, WebKitWebView* view, GtkWindow* window);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_focused() override;
  Result<void> eval(std::string_view script) override;
  Result<void> load_url(std::string_view url) override;
  Result<void> set_title(std::string_view title) override;
  std::string current_url() override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }
  bool minimized = false;

 private:
  std::string label_;
  WebKitWebView* view_;
  GtkWindow* window_;
};

class GtkWebHost final : public WebHost {
 public:
  static Result<std::unique_ptr<GtkWebHost>> create(std::optional<std::string> data_dir,
                                                    std::optional<std::string> cache_dir);
  ~GtkWebHost() override;

  void set_bridge(BridgeEndpoint* bridge) override { bridge_ = bridge; }
  Result<Window*> create_main_window(const MainWindowOptions& options) override;
  Window* find_window(std::string_view label) override;
  void post(std::function<void()> fn) override;
  bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
  int run() override;
  void quit(int status) override;

  // Called from the GLib signal trampolines.
  WebWindow* window_for_view(WebKitWebView* view);
  void handle_scheme_request(WebKitURISchemeRequest* request);
  void handle_script_message(WebWindow& window, WebKitJavascriptResult* message);
  gboolean handle_main_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  GtkWidget* handle_create(WebKitNavigationAction* action);
  gboolean handle_pending_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type);
  void handle_ready_to_show(WebKitWebView* view);
  void finish_refused_navigation(WebKitPolicyDecision* decision, const std::string& address, bool frame_load);
  void forget_window(WebWindow* window);
  void forget_pending(WebKitWebView* view);

 private:
  GtkWebHost() = default;
  WebWindow& adopt_view(std::string label, WebKitWebView* view, GtkWindow* window);
  void attach_bridge(WebWindow& window);
  void judge_refused_navigation(WebKitPolicyDecision* decision, const std::string& address);

  struct PendingPopup {
    std::string address;
    WebKitPolicyDecision* held = nullptr;  // the first navigation, held until decided
    std::optional<bool> created;
  };

  WebKitWebContext* context_ = nullptr;
  BridgeEndpoint* bridge_ = nullptr;
  MainWindowOptions main_options_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::map<WebKitWebView*, PendingPopup> pending_popups_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
  int exit_status_ = 0;
};

}  // namespace hl::platform::linux_backend
