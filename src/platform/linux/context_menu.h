#pragma once
// The web view's context menu, app-style: editing, copying, spelling and
// input-method entries only. Nothing in it opens a window, navigates to a
// new address or makes the program fetch one.
#include <webkit2/webkit2.h>

#include "platform/linux/signals.h"

namespace hl::platform::linux_backend {

// Whether an entry of the engine's menu stays; Inspect Element stays only
// while the view's developer extras are on.
bool context_menu_keeps(WebKitContextMenuAction action, bool developer_extras);

// Rebuilds every context menu of the view before it is shown.
void attach_context_menu(WebKitWebView* view, Connections& signals);

}  // namespace hl::platform::linux_backend
