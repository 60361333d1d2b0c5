/*
 * Declares the page's context-menu event as COM layouts the program can call through: the event's
 * arguments, the handler that receives them, and the item and item-collection interfaces reached
 * from them. A handler gets the arguments in Invoke and reads the menu through get_MenuItems. It
 * walks the items with get_Count and GetValueAtIndex and can take entries out with
 * RemoveValueAtIndex. HL_WEBVIEW2_IID binds each interface to its identifier, so that iid<...> can
 * name it in QueryInterface. Each struct's method order is its vtable order, so a slot may be
 * neither inserted nor moved.
 */
#pragma once
// The page's context menu (ICoreWebView2_11::add_ContextMenuRequested): the
// event's arguments and the menu's items, which the program may remove.
#include "platform/windows/webview2/common.h"
#include "platform/windows/webview2/web_resource.h"

namespace hl::platform::windows_backend::webview2 {

// COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND
enum COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND {
  // These values cross the COM boundary unchanged, and get_Kind reports one of them, so each
  // number has to stay as it is.
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND = 0,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX = 1,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_RADIO = 2,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR = 3,
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU = 4,
};

// These names come before their bodies so that get_Children and get_MenuItems can return the
// collection; the target is only handed back as a pointer.
struct ICoreWebView2ContextMenuItemCollection;
struct ICoreWebView2ContextMenuTarget;

// ICoreWebView2ContextMenuItem
// {7aed49e3-a93f-497a-811c-749c6b6b6c65}
struct ICoreWebView2ContextMenuItem : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Icon(IStream** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) = 0;
  // Items below an item come back as another collection of the same interface, so a walk of the
  // whole menu recurses through here.
  virtual HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) = 0;
  // The handler is taken as a bare IUnknown, so this slot keeps its vtable position without a
  // handler interface being declared for it.
  virtual HRESULT STDMETHODCALLTYPE add_CustomItemSelected(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) = 0;
};
// The macro specialises InterfaceId for this struct; iid<ICoreWebView2ContextMenuItem> then yields
// these bytes for QueryInterface.
HL_WEBVIEW2_IID(ICoreWebView2ContextMenuItem, 0x7aed49e3, 0xa93f, 0x497a, 0x81, 0x1c, 0x74, 0x9c, 0x6b, 0x6b, 0x6c,
                0x65);

// ICoreWebView2ContextMenuItemCollection
// {f562a2f5-c415-45cf-b909-d4b7c1e276d3}
struct ICoreWebView2ContextMenuItemCollection : public IUnknown {
  // The count read here bounds the index that each of the three methods below takes.
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* value) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2ContextMenuItemCollection, 0xf562a2f5, 0xc415, 0x45cf, 0xb9, 0x09, 0xd4, 0xb7, 0xc1, 0xe2,
                0x76, 0xd3);

// ICoreWebView2ContextMenuRequestedEventArgs
// {a1d309ee-c03f-11eb-8529-0242ac130003}
struct ICoreWebView2ContextMenuRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Location(POINT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2ContextMenuRequestedEventArgs, 0xa1d309ee, 0xc03f, 0x11eb, 0x85, 0x29, 0x02, 0x42, 0xac,
                0x13, 0x00, 0x03);

// ICoreWebView2ContextMenuRequestedEventHandler
// {04d3fe1d-ab87-42fb-a898-da241d35b63c}
struct ICoreWebView2ContextMenuRequestedEventHandler : public IUnknown {
  // The runtime calls Invoke with the view that raised the menu and its arguments; an
  // implementation also supplies the three IUnknown methods, which take the vtable's first slots.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2ContextMenuRequestedEventHandler, 0x04d3fe1d, 0xab87, 0x42fb, 0xa8, 0x98, 0xda, 0x24, 0x1d,
                0x35, 0xb6, 0x3c);

}  // namespace hl::platform::windows_backend::webview2
