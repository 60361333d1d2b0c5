#include "platform/windows/web_popups.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/windows/com.h"
#include "platform/windows/dpi.h"
#include "platform/windows/web_host.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

LONG pixels(double logical) {
  if (!(logical > 0)) return 0;
  return static_cast<LONG>(std::lround(std::min(logical, 100000.0)));
}

// The address and the features the page asked for.
config::NewWindowRequest request_of(ICoreWebView2NewWindowRequestedEventArgs* args) {
  config::NewWindowRequest request;
  LPWSTR uri = nullptr;
  if (SUCCEEDED(args->get_Uri(&uri))) request.address = take_text(uri);
  ComPtr<ICoreWebView2WindowFeatures> features;
  if (FAILED(args->get_WindowFeatures(features.put())) || !features) return request;
  BOOL has_size = FALSE, has_position = FALSE;
  UINT32 width = 0, height = 0, left = 0, top = 0;
  if (SUCCEEDED(features->get_HasSize(&has_size)) && has_size && SUCCEEDED(features->get_Width(&width)) &&
      SUCCEEDED(features->get_Height(&height)))
    request.size = config::WindowSize{static_cast<double>(width), static_cast<double>(height)};
  if (SUCCEEDED(features->get_HasPosition(&has_position)) && has_position && SUCCEEDED(features->get_Left(&left)) &&
      SUCCEEDED(features->get_Top(&top)))
    request.position = config::WindowPosition{static_cast<double>(left), static_cast<double>(top)};
  return request;
}

}  // namespace

Result<std::unique_ptr<NewWindows>> NewWindows::attach(Win32WebHost& host, Win32WebWindow& window) {
  EngineView* view = window.view();
  if (!view || !view->core()) return make_error("the web view has no engine objects");
  std::unique_ptr<NewWindows> windows(new NewWindows(host, window));
  NewWindows* self = windows.get();
  HRESULT result = self->core_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [self](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
            self->on_requested(sender, args);
            return S_OK;
          })
          .get(),
      &self->requested_token_);
  // The main window's title is fixed; a pop-up's is its document's.
  if (SUCCEEDED(result) && window.kind() == Win32WebWindow::Kind::popup)
    result = self->core_->add_DocumentTitleChanged(make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
                                                       [self](ICoreWebView2*, IUnknown*) {
                                                         self->on_title_changed();
                                                         return S_OK;
                                                       })
                                                       .get(),
                                                   &self->title_token_);
  // A pop-up's page may close its own window (a sign-in or payment flow
  // that is done); the main window's may not.
  if (SUCCEEDED(result) && window.kind() == Win32WebWindow::Kind::popup)
    result = self->core_->add_WindowCloseRequested(
        make_handler<ICoreWebView2WindowCloseRequestedEventHandler>([self](ICoreWebView2*, IUnknown*) {
          PostMessageW(self->window_.handle(), WM_CLOSE, 0, 0);
          return S_OK;
        }).get(),
        &self->close_token_);
  if (FAILED(result)) return make_error("the new-window rule could not be attached to the web view");
  return windows;
}

NewWindows::NewWindows(Win32WebHost& host, Win32WebWindow& window)
    : host_(host), window_(window), core_(ComPtr<ICoreWebView2>::share(window.view()->core())) {}

NewWindows::~NewWindows() {
  if (requested_token_.value) core_->remove_NewWindowRequested(requested_token_);
  if (title_token_.value) core_->remove_DocumentTitleChanged(title_token_);
  if (close_token_.value) core_->remove_WindowCloseRequested(close_token_);
}

void NewWindows::on_title_changed() {
  LPWSTR title = nullptr;
  if (FAILED(core_->get_DocumentTitle(&title))) return;
  ignore_failure(window_.set_title(take_text(title)));
}

void NewWindows::on_requested(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a window: the page's opening call gets none.
  const auto refuse = [args] { args->put_Handled(TRUE); };
  if (window_.kind() != Win32WebWindow::Kind::main) return refuse();
  const MainWindowOptions& options = host_.main_options();
  const config::NewWindowRequest request = request_of(args);
  LPWSTR source = nullptr;
  const std::string opener = sender && SUCCEEDED(sender->get_Source(&source)) ? take_text(source) : std::string();
  const bool foreign = !options.navigation.is_service_page(opener);
  BOOL user_initiated = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user_initiated))) user_initiated = FALSE;
  // A document that is not a service page opens nothing without a user
  // gesture, as a browser's pop-up blocker would have it.
  if (foreign && !user_initiated) return refuse();
  if (foreign && request.size) {
    // A window of the shell, with its title and icon, is not for another
    // site's pages to dress up as.
    if (options.on_hand_off) options.on_hand_off(request.address);
    return refuse();
  }
  NewWindowAnswer answer;
  if (options.on_new_window) answer = options.on_new_window(request);
  if (answer.kind != NewWindowAnswer::Kind::create) return refuse();

  // The window is made outside the engine's handler (making a view runs
  // messages until the engine answers); the engine waits for the deferral.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> held = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return refuse();
  Win32WebHost* host = &host_;
  host->win32_ui_thread().start_timer(0, [host, held, deferral, answer, request] {
    auto made = host->create_popup(answer.label, answer.title, request);
    Win32WebWindow* popup = made ? made.value() : nullptr;
    ICoreWebView2* core = popup && popup->view() ? popup->view()->core() : nullptr;
    if (core && SUCCEEDED(held->put_NewWindow(core))) {
      ignore_failure(popup->show());
    } else {
      // The request is denied; the failure is not reported.
      if (popup) host->forget_popup(answer.label);
      held->put_Handled(TRUE);
    }
    deferral->Complete();
  });
}

Result<Win32WebWindow*> Win32WebHost::create_popup(const std::string& label, const std::string& title,
                                                   const config::NewWindowRequest& request) {
  if (!engine_) return make_error("the engine has not started");
  if (windows_.count(label)) return make_error("a window labelled " + label + " exists already");
  const SIZE client = request.size ? SIZE{std::max(1L, pixels(request.size->width)), std::max(1L, pixels(request.size->height))}
                                   : SIZE{main_options_.width, main_options_.height};
  auto owned = std::make_unique<Win32WebWindow>(*this, Win32WebWindow::Kind::popup, label);
  Win32WebWindow& w = *owned;
  if (auto made = w.create(window_class_, title, client, SIZE{0, 0}); !made) return made.error();
  if (request.position) {
    const UINT dpi = dpi_for_window(w.handle());
    ignore_failure(w.move_outer({scale_for_dpi(pixels(request.position->x), dpi), scale_for_dpi(pixels(request.position->y), dpi)}));
  }
  auto view = engine_->create_view(w.handle());
  if (!view) return view.error();
  w.attach_view(std::move(view.value()));
  // The web layer before the engine loads anything into the view.
  if (auto prepared = prepare_view(w); !prepared) return prepared.error();
  windows_[label] = std::move(owned);
  if (window_state_) {
    window_state_->window_created(label, w);
    w.start_tracking();
  }
  w.fit_to_work_area();
  return &w;
}

void Win32WebHost::forget_popup(const std::string& label) {
  // The web layer's handlers first, then the window with its view.
  new_windows_.erase(label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::shared_ptr<Win32WebWindow> going(std::move(it->second));
  windows_.erase(it);
  ShowWindow(going->handle(), SW_HIDE);
  // Destroyed once the message that closed it has been handled: the window
  // may be inside its own message handler now.
  ui_thread_->start_timer(0, [going] {});
}

}  // namespace hl::platform::windows_backend
