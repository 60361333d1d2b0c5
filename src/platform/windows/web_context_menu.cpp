#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/com.h"
#include "platform/windows/web_features.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/wide_text.h"
#include "rules/web_engine.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;

// Removes from `items` what the program does not keep, submenus' own
// entries first. Answers whether anything is left.
bool prune(ICoreWebView2ContextMenuItemCollection* items, int depth = 0) {
  UINT32 count = 0;
  if (items == nullptr || FAILED(items->get_Count(&count))) return false;
  std::vector<std::string> names(count);
  std::vector<rules::ContextMenuEntry> entries(count);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) continue;  // judged as an unnamed item: it goes
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    item->get_Kind(&kind);
    LPWSTR name = nullptr;
    if (SUCCEEDED(item->get_Name(&name))) names[i] = take_text(name);
    auto& entry = entries[i];
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
      entry.kind = rules::ContextMenuEntry::Kind::separator;
    } else if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) {
      entry.kind = rules::ContextMenuEntry::Kind::submenu;
      // A submenu that goes anyway is not looked into.
      if (rules::keep_context_menu_item(names[i]) && depth < 8) {
        ComPtr<ICoreWebView2ContextMenuItemCollection> children;
        if (SUCCEEDED(item->get_Children(children.put()))) entry.has_entries = prune(children.get(), depth + 1);
      }
    }
  }
  for (UINT32 i = 0; i < count; ++i) entries[i].name = names[i];
  const std::vector<bool> kept = rules::kept_context_menu_entries(entries);
  bool left = false;
  // From the end, so that the indexes still to come stay valid.
  for (UINT32 i = count; i-- > 0;) {
    if (kept[i])
      left = true;
    else
      items->RemoveValueAtIndex(i);
  }
  return left;
}

}  // namespace

Result<void> handle_context_menu(EngineView& view) {
  ICoreWebView2* core = view.core();
  if (core == nullptr) return make_error("the view has no engine objects");
  ComPtr<ICoreWebView2_11> core11;
  if (FAILED(core->QueryInterface(iid<ICoreWebView2_11>, reinterpret_cast<void**>(core11.put()))) || !core11)
    return make_error("the engine has no ContextMenuRequested");
  auto handler = make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
      [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
        if (args == nullptr) return E_POINTER;
        ComPtr<ICoreWebView2ContextMenuItemCollection> items;
        if (SUCCEEDED(args->get_MenuItems(items.put()))) prune(items.get());
        // The engine shows what is left (nothing at all for an empty menu).
        return S_OK;
      });
  EventRegistrationToken token{};
  if (FAILED(core11->add_ContextMenuRequested(handler.get(), &token)))
    return make_error("ContextMenuRequested cannot be handled");
  return {};
}

}  // namespace hl::platform::windows_backend
