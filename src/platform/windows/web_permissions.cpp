/*
 * Answers the main view's permission requests and attaches the everyday handlers. The permission
 * handler reads the asking page's address and the permission kind, and grants or denies as
 * rules::decide_permission says. add_everyday_handling fails only when that handler cannot be
 * added; context-menu and download handling may fail without stopping it.
 */
#include <windows.h>

#include <string>
#include <utility>

#include "platform/windows/com.h"
#include "platform/windows/web_features.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/wide_text.h"
#include "rules/web_engine.h"

namespace hl::platform::windows_backend {

Result<void> handle_permissions(EngineView& view, config::NavigationRule rule) {
  using namespace webview2;
  ICoreWebView2* core = view.core();
  if (core == nullptr) return make_error("the view has no engine objects");
  auto handler = make_handler<ICoreWebView2PermissionRequestedEventHandler>(
      [rule = std::move(rule)](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
        if (args == nullptr) return E_POINTER;
        // The page that asks: what it cannot be told from is denied.
        std::string origin;
        LPWSTR uri = nullptr;
        if (SUCCEEDED(args->get_Uri(&uri))) origin = take_text(uri);
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        // A kind that cannot be read clears the origin too, as an unreadable address does; what
        // the rule makes of that is decide_permission's.
        if (FAILED(args->get_PermissionKind(&kind))) origin.clear();
        const rules::PermissionAnswer answer = rules::decide_permission(static_cast<int>(kind), origin, rule);
        // Only an explicit allow grants; every other answer denies.
        args->put_State(answer == rules::PermissionAnswer::allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                 : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
      });
  // The token is not kept, so the handler is never removed here and goes with the view.
  EventRegistrationToken token{};
  if (FAILED(core->add_PermissionRequested(handler.get(), &token)))
    return make_error("PermissionRequested cannot be handled");
  return {};
}

Result<void> add_everyday_handling(EngineView& view, std::function<Notifier*()> notifier,
                                   const config::NavigationRule& rule) {
  // A view without engine objects attaches nothing and reports success, unlike handle_permissions,
  // which reports an error.
  if (view.core() == nullptr) return {};
  if (auto handled = handle_permissions(view, rule); !handled) return handled;
  ignore_failure(handle_context_menu(view));
  ignore_failure(handle_downloads(view, std::move(notifier), rule));
  return {};
}

}  // namespace hl::platform::windows_backend
