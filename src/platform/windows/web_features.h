#pragma once
// What every view gets of the engine's everyday offers, each from its own
// event on the view: downloads go to a free name in the user's Downloads
// folder and end with a toast, the context menu keeps only its editing,
// copying, spelling and history entries, and permissions are decided by the
// program without asking the user. On the UI thread.
#include <functional>

#include "config/navigation.h"
#include "platform/platform.h"
#include "platform/windows/engine.h"
#include "util/result.h"

namespace hl::platform::windows_backend {

// DownloadStarting: reserves "<Downloads>\<free name>" (the shared name
// rule) by creating it, then gives it to the engine as the result file,
// which the engine would otherwise overwrite. The engine's own download
// flyout stays. The end is told through the notifier that `notifier` gives
// at that moment (none: nothing is told): "다운로드 완료" with the file's name
// (and a foreign site), or "다운로드 실패" with the name, the unused
// reservation then removed. `rule` tells the service's hosts from others.
// Fails for a view without the engine's objects or without DownloadStarting.
Result<void> handle_downloads(EngineView& view, std::function<Notifier*()> notifier, config::NavigationRule rule);

// ContextMenuRequested: removes every entry the program does not keep
// (rules::kept_context_menu_entries), at every level of the menu.
Result<void> handle_context_menu(EngineView& view);

// PermissionRequested: the program's answer (rules::decide_permission) for
// the requesting page, always set, so that the user is never asked.
Result<void> handle_permissions(EngineView& view, config::NavigationRule rule);

// All three for a new view, before its first navigation. The context menu
// and downloads need later versions of the engine: without them the view
// keeps the engine's own behaviour. Fails when permissions cannot be
// decided. A view without the engine's objects (tests) gets nothing.
Result<void> add_everyday_handling(EngineView& view, std::function<Notifier*()> notifier,
                                   const config::NavigationRule& rule);

}  // namespace hl::platform::windows_backend
