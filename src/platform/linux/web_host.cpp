#include "platform/linux/web_host.h"

#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <utility>

namespace hl::platform::linux_backend {
namespace {

struct Posted {
  std::function<void()> fn;
};

gboolean run_posted(gpointer data) {
  std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
  posted->fn();
  return G_SOURCE_REMOVE;
}

std::string json_string_literal(const std::string& text) { return nlohmann::json(text).dump(); }

std::string read_all(GInputStream* stream) {
  std::string body;
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

// The path part of a request URI, exactly as the page encoded it.
std::string raw_path(const char* uri) {
  std::string_view u = uri ? uri : "";
  auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return "/";
  auto path_start = u.find('/', scheme_end + 3);
  if (path_start == std::string_view::npos) return "/";
  auto path = u.substr(path_start);
  if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  return std::string(path);
}

void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// GLib signal trampolines.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer host) {
  static_cast<GtkWebHost*>(host)->handle_scheme_request(request);
}

gboolean on_main_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer host) {
  return static_cast<GtkWebHost*>(host)->handle_main_policy(decision, type);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer host) {
  return static_cast<GtkWebHost*>(host)->handle_create(action);
}

gboolean on_pending_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer host) {
  return static_cast<GtkWebHost*>(host)->handle_pending_policy(view, decision, type);
}

void on_ready_to_show(WebKitWebView* view, gpointer host) {
  static_cast<GtkWebHost*>(host)->handle_ready_to_show(view);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer window) {
  static_cast<WebWindow*>(window)->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

struct MessageTarget {
  GtkWebHost* host;
  WebWindow* window;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  target->host->handle_script_message(*target->window, message);
}

void on_popup_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title) ignore_failure(static_cast<WebWindow*>(window)->set_title(title));
}

// Closing the main window ends the program until the tray arrives to keep it
// running; pop-up windows are simply destroyed.
gboolean on_main_delete(GtkWidget*, GdkEvent*, gpointer host) {
  static_cast<GtkWebHost*>(host)->quit(0);
  return TRUE;
}

struct PopupRecord {
  GtkWebHost* host;
  WebWindow* window;
};

// Closing a pop-up destroys it; its label is not reused.
void on_popup_destroy(GtkWidget*, gpointer data) {
  std::unique_ptr<PopupRecord> record(static_cast<PopupRecord*>(data));
  record->host->forget_window(record->window);
}

void on_web_close(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(static_cast<WebWindow*>(window)->window()));
}

}  // namespace

// WebWindow

WebWindow::WebWindow(std::string label, WebKitWebView* view, GtkWindow* window)
    : label_(std::move(label)), view_(view), window_(window) {}

WebWindow::~WebWindow() = default;

Result<void> WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Result<void> WebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Result<void> WebWindow::unminimize() {
  gtk_window_deiconify(window_);
  return {};
}

Result<void> WebWindow::set_focus() {
  gtk_window_present(window_);
  return {};
}

Result<bool> WebWindow::is_visible() { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); }

Result<bool> WebWindow::is_minimized() { return minimized; }

Result<bool> WebWindow::is_focused() { return static_cast<bool>(gtk_window_is_active(window_)); }

Result<void> WebWindow::eval(std::string_view script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Result<void> WebWindow::load_url(std::string_view url) {
  webkit_web_view_load_uri(view_, std::string(url).c_str());
  return {};
}

Result<void> WebWindow::set_title(std::string_view title) {
  gtk_window_set_title(window_, std::string(title).c_str());
  return {};
}

std::string WebWindow::current_url() {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

// GtkWebHost

Result<std::unique_ptr<GtkWebHost>> GtkWebHost::create(std::optional<std::string> data_dir,
                                                       std::optional<std::string> cache_dir) {
  std::unique_ptr<GtkWebHost> host(new GtkWebHost());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir ? data_dir->c_str() : nullptr, "base-cache-directory",
      cache_dir ? cache_dir->c_str() : nullptr, nullptr);
  host->context_ = webkit_web_context_new_with_website_data_manager(data);
  if (data_dir) {
    std::string cookies = *data_dir + "/cookies.sqlite";
    g_mkdir_with_parents(data_dir->c_str(), 0700);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  g_object_unref(data);
  // The console is one page: no back-forward page cache, a small memory cache.
  webkit_web_context_set_cache_model(host->context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The bridge's custom scheme: an HTTPS page may POST to it with CORS.
  webkit_web_context_register_uri_scheme(host->context_, kBridgeScheme, on_scheme_request, host.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host->context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
  return host;
}

// The host lives until the process ends; its windows and views go with the
// process, after the loop has stopped and no signal can reach them.
GtkWebHost::~GtkWebHost() = default;

WebWindow& GtkWebHost::adopt_view(std::string label, WebKitWebView* view, GtkWindow* window) {
  auto owned = std::make_unique<WebWindow>(label, view, window);
  WebWindow& w = *owned;
  windows_[label] = std::move(owned);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &w);
  return w;
}

void GtkWebHost::attach_bridge(WebWindow& window) {
  if (!bridge_) return;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(window.view());
  ViewId id{window.label(), window.label()};
  for (const auto& script : bridge_->page_scripts(id)) {
    std::string source = script.source + "\n//# sourceURL=" + script.name + "\n";
    // Top frame only: a script message cannot be traced to its frame, so an
    // embedded frame must not receive the invoke key.
    WebKitUserScript* user_script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, user_script);
    webkit_user_script_unref(user_script);
  }
  auto* target = new MessageTarget{this, &window};
  std::string signal = std::string("script-message-received::") + kBridgeMessageHandler;
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(on_script_message), target,
                        [](gpointer data, GClosure*) { delete static_cast<MessageTarget*>(data); },
                        GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(ucm, kBridgeMessageHandler);
}

Result<Window*> GtkWebHost::create_main_window(const MainWindowOptions& options) {
  main_options_ = options;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            ucm, nullptr));
  g_object_unref(ucm);
  if (!view) return make_error("the web view cannot be created");
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Scripted window openings must reach the new-window handler at all.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // data: addresses are allowed in the main window like about: and blob:;
  // WebKit refuses a page's top-level move to one unless told otherwise.
  webkit_settings_set_allow_top_navigation_to_data_urls(settings, TRUE);
  // Without a GPU (no DRM render node) the engine would composite through
  // Mesa's software GL, which costs the web process about 80 MiB and slows the
  // first paint; the console's plain pages draw as well without compositing.
  if (!g_file_test("/dev/dri/renderD128", G_FILE_TEST_EXISTS))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  WebWindow& w = adopt_view(options.label, view, window);
  attach_bridge(w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_main_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_main_delete), this);
  webkit_web_view_load_uri(view, options.url.c_str());
  return static_cast<Window*>(&w);
}

Window* GtkWebHost::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow* GtkWebHost::window_for_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_)
    if (window->view() == view) return window.get();
  return nullptr;
}

void GtkWebHost::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, nullptr);
}

int GtkWebHost::run() {
  gtk_main();
  return exit_status_;
}

void GtkWebHost::quit(int status) {
  exit_status_ = status;
  gtk_main_quit();
}

void GtkWebHost::handle_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method ? method : "GET";
  call.path = raw_path(webkit_uri_scheme_request_get_uri(request));
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) call.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    call.body = read_all(body);
    g_object_unref(body);
  }
  // The request is finished later, on the UI thread, by whoever answers.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  SchemeResponder respond = [this, held](SchemeResponse response) {
    if (on_ui_thread()) {
      finish_scheme_request(held.get(), response);
    } else {
      post([held, response = std::move(response)] { finish_scheme_request(held.get(), response); });
    }
  };
  if (!bridge_) return;
  WebWindow* window = window_for_view(webkit_uri_scheme_request_get_web_view(request));
  if (!window) {
    bridge_->on_scheme_request_for_lost_view(call, std::move(respond));
    return;
  }
  bridge_->on_scheme_request({window->label(), window->label()}, std::move(call), std::move(respond));
}

void GtkWebHost::handle_script_message(WebWindow& window, WebKitJavascriptResult* message) {
  if (!bridge_) return;
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string body = text ? text : "";
  g_free(text);
  bridge_->on_message({window.label(), window.label()}, window.current_url(), body);
}

gboolean GtkWebHost::handle_main_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The last word on the main frame: whatever reached it must be allowed.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (main_options_.on_navigation(uri ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (main_options_.allows_navigation(address)) return FALSE;
    judge_refused_navigation(decision, address);
    return TRUE;
  }
  // A new-window action. A clicked link never asks for a size, so it is
  // decided here; a scripted opening is decided once its features are known.
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    main_options_.on_new_window({address, std::nullopt, std::nullopt});
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

namespace {

struct HeldNavigation {
  GtkWebHost* host;
  WebKitPolicyDecision* decision;
  std::string address;
};

// Asks the top document, from a world of its own so that page scripts cannot
// answer for it, whether one of its frame elements names the address.
constexpr const char* kFrameProbe = R"js(
(function (target) {
  for (const frame of document.querySelectorAll('iframe, frame')) {
    try {
      if (new URL(frame.getAttribute('src') || '', document.baseURI).href === target) return true;
    } catch (e) {}
  }
  return false;
})
)js";

void on_frame_probe(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HeldNavigation> held(static_cast<HeldNavigation*>(data));
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  bool frame_load = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  held->host->finish_refused_navigation(held->decision, held->address, frame_load);
  g_object_unref(held->decision);
}

}  // namespace

void GtkWebHost::judge_refused_navigation(WebKitPolicyDecision* decision, const std::string& address) {
  // WebKitGTK's navigation actions do not say which frame they navigate, and
  // only the main frame is judged: frames load as the engine decides. The
  // decision is held (no request leaves) while the top document is asked
  // whether a frame element names the address; the response stage above
  // still refuses anything that turns out to be the main frame's.
  std::string script = std::string(kFrameProbe) + "(" + json_string_literal(address) + ")";
  auto* held = new HeldNavigation{this, WEBKIT_POLICY_DECISION(g_object_ref(decision)), address};
  WebWindow* main = static_cast<WebWindow*>(find_window(main_options_.label));
  webkit_web_view_evaluate_javascript(main->view(), script.c_str(), -1, "harrowlight-frame-probe", nullptr, nullptr,
                                      on_frame_probe, held);
}

void GtkWebHost::finish_refused_navigation(WebKitPolicyDecision* decision, const std::string& address,
                                           bool frame_load) {
  if (frame_load) {
    webkit_policy_decision_use(decision);
    return;
  }
  main_options_.on_navigation(address);
  webkit_policy_decision_ignore(decision);
}

GtkWidget* GtkWebHost::handle_create(WebKitNavigationAction* action) {
  auto it = windows_.find(main_options_.label);
  if (it == windows_.end()) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Every view gets its own user-content manager, so that a script message
  // names its view.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", it->second->view(),
                                            "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  g_object_ref_sink(view);
  pending_popups_[view] = PendingPopup{uri ? uri : "", nullptr, std::nullopt};
  g_object_weak_ref(G_OBJECT(view), [](gpointer host, GObject* gone) {
    static_cast<GtkWebHost*>(host)->forget_pending(WEBKIT_WEB_VIEW(gone));
  }, this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_pending_policy), this);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
  return GTK_WIDGET(view);
}

gboolean GtkWebHost::handle_pending_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type) {
  auto it = pending_popups_.find(view);
  if (it == pending_popups_.end()) return FALSE;  // a pop-up: the engine decides
  PendingPopup& pending = it->second;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (!pending.created) {
    // The requested size is known only once the view is ready to show: hold
    // the first navigation until then, so that nothing leaves before.
    if (pending.held) {
      webkit_policy_decision_ignore(pending.held);
      g_object_unref(pending.held);
    }
    pending.held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    return TRUE;
  }
  if (*pending.created) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkWebHost::handle_ready_to_show(WebKitWebView* view) {
  auto it = pending_popups_.find(view);
  if (it == pending_popups_.end()) return;
  PendingPopup& pending = it->second;
  if (pending.created) return;

  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  config::NewWindowRequest request{pending.address, std::nullopt, std::nullopt};
  // WebKitGTK fills in the opener's window frame for a size the page did not
  // ask for; only a size of its own counts as requested.
  int opener_width = 0, opener_height = 0;
  if (auto* main = static_cast<WebWindow*>(find_window(main_options_.label)))
    gtk_window_get_size(main->window(), &opener_width, &opener_height);
  bool sized = geometry.width > 0 && geometry.height > 0 &&
               !(geometry.width == opener_width && geometry.height == opener_height);
  if (sized)
    request.size = config::WindowSize{static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
  if (sized && (geometry.x != 0 || geometry.y != 0))
    request.position = config::WindowPosition{static_cast<double>(geometry.x), static_cast<double>(geometry.y)};

  NewWindowAnswer answer;
  if (main_options_.on_new_window) answer = main_options_.on_new_window(request);
  WebKitPolicyDecision* held = std::exchange(pending.held, nullptr);
  if (answer.kind != NewWindowAnswer::Kind::create) {
    // Refused: later navigations of this view are refused too until it is gone.
    pending.created = false;
    if (held) {
      webkit_policy_decision_ignore(held);
      g_object_unref(held);
    }
    // The engine still holds the view inside this signal; let go afterwards.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer v) -> gboolean {
      webkit_web_view_try_close(WEBKIT_WEB_VIEW(v));
      g_object_unref(v);
      return G_SOURCE_REMOVE;
    }, view, nullptr);
    return;
  }

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, answer.title.c_str());
  if (request.position) gtk_window_move(window, geometry.x, geometry.y);
  gtk_window_set_default_size(window, geometry.width, geometry.height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  pending_popups_.erase(it);  // a pop-up from now on: the engine decides its navigations
  g_object_unref(view);        // the window's container owns it now
  WebWindow& w = adopt_view(answer.label, view, window);
  attach_bridge(w);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_popup_title), &w);
  g_signal_connect(view, "close", G_CALLBACK(on_web_close), &w);
  auto* record = new PopupRecord{this, &w};
  g_signal_connect(window, "destroy", G_CALLBACK(on_popup_destroy), record);
  gtk_widget_show_all(GTK_WIDGET(window));
  if (held) {
    webkit_policy_decision_use(held);
    g_object_unref(held);
  }
}

void GtkWebHost::forget_pending(WebKitWebView* view) {
  auto it = pending_popups_.find(view);
  if (it == pending_popups_.end()) return;
  if (it->second.held) g_object_unref(it->second.held);
  pending_popups_.erase(it);
}

void GtkWebHost::forget_window(WebWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.get() == window) {
      windows_.erase(it);
      return;
    }
  }
}

}  // namespace hl::platform::linux_backend
