/*
 * Declares the callback interfaces that WebView2 calls into. Each has a single Invoke after the
 * IUnknown methods, so an implementing class provides QueryInterface, AddRef, Release and Invoke.
 * Completion handlers receive an HRESULT plus the result of one asynchronous call. Event handlers
 * receive the sender, which is the view or, for key and zoom events, the controller, plus an
 * arguments object that the handler does not own unless it takes its own reference.
 */
#pragma once
// The completion and event handlers the program implements for the view and
// its controller. The event arguments' interfaces are only named here.
#include "platform/windows/webview2/common.h"

namespace hl::platform::windows_backend::webview2 {

// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  // id is only borrowed for the duration of Invoke. Copy it if it is needed later for
  // RemoveScriptToExecuteOnDocumentCreated, and check errorCode first.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f,
                0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17);

// ICoreWebView2ExecuteScriptCompletedHandler
struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  // The result is JSON text, so a string result arrives quoted. For example, a script ending in
  // 'hello' yields "hello" including the quotes, which must be parsed before use.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12,
                0xf4, 0xc4, 0xcc);

// ICoreWebView2NavigationStartingEventHandler
struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  // This type is also used for FrameNavigationStarting. The sender is the view in both cases, so
  // the sender alone does not tell a frame event from a top-level one.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f,
                0xbd, 0x76, 0xe3);

// ICoreWebView2NavigationCompletedEventHandler (also FrameNavigationCompleted)
struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93, 0xab, 0x00, 0x6e, 0x05,
                0x33, 0xfe, 0x1c);

// ICoreWebView2ContentLoadingEventHandler
struct ICoreWebView2ContentLoadingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2ContentLoadingEventHandler, 0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5,
                0x1c, 0x4b);

// ICoreWebView2WebMessageReceivedEventHandler
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  // The args carry the page's message. Replies go back through PostWebMessageAsJson or
  // PostWebMessageAsString on the sender.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0,
                0x1e, 0xcb, 0xd2);

// ICoreWebView2NewWindowRequestedEventHandler
struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7,
                0xab, 0x56, 0x51);

// ICoreWebView2DocumentTitleChangedEventHandler (the arguments are empty)
struct ICoreWebView2DocumentTitleChangedEventHandler : public IUnknown {
  // The event carries no data. The handler calls get_DocumentTitle on sender and frees the
  // returned string with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2DocumentTitleChangedEventHandler, 0xf5f2b923, 0x953e, 0x4042, 0x9f, 0x95, 0xf3, 0xa1, 0x18,
                0xe1, 0xaf, 0xd4);

// ICoreWebView2WebResourceRequestedEventHandler
struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  // Raised for requests matching a filter added on the view. The handler can answer with a
  // response built by the environment's CreateWebResourceResponse.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41,
                0xd2, 0x5d, 0x71);

// ICoreWebView2PermissionRequestedEventHandler
struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3, 0xc72a, 0x4df3, 0x91, 0xd7, 0xd0, 0x97, 0xfb,
                0xec, 0x6b, 0xfd);

// ICoreWebView2AcceleratorKeyPressedEventHandler
struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown {
  // The sender here is the controller, not the view, as it also is for zoom changes below.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2AcceleratorKeyPressedEventHandler, 0xb29c7e28, 0xfa79, 0x41a8, 0x8e, 0x44, 0x65, 0x81, 0x1c,
                0x76, 0xdc, 0xb2);

// ICoreWebView2ZoomFactorChangedEventHandler (the arguments are empty)
struct ICoreWebView2ZoomFactorChangedEventHandler : public IUnknown {
  // The event carries no data, so the new zoom has to be read from the sender controller.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2ZoomFactorChangedEventHandler, 0xb52d71d6, 0xc4df, 0x4543, 0xa9, 0x0c, 0x64, 0xa3, 0xe6,
                0x0f, 0x38, 0xcb);

// ICoreWebView2WindowCloseRequestedEventHandler (the arguments are null): the
// page called window.close().
struct ICoreWebView2WindowCloseRequestedEventHandler : public IUnknown {
  // The event only reports the request. Whatever closing means for the program, such as destroying
  // the host window, is left to the handler.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2WindowCloseRequestedEventHandler, 0x5c19e9e0, 0x092f, 0x486b, 0xaf, 0xfa, 0xca, 0x82,
                0x31, 0x91, 0x30, 0x39);

}  // namespace hl::platform::windows_backend::webview2
