#pragma once
// The page's alert, confirm, prompt and leave-page dialogs, titled with the
// product's name instead of the engine's "JavaScript - <address>".
#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/signals.h"

namespace hl::platform::linux_backend {

// `title` must outlive the view's signals (it is the host's main options).
void attach_script_dialogs(WebKitWebView* view, const std::string& title, Connections& signals);

}  // namespace hl::platform::linux_backend
