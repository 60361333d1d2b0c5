#pragma once
// The arguments of WebMessageReceived: a message a page posted to the
// program (chrome.webview.postMessage).
#include "platform/windows/webview2/common.h"

namespace hl::platform::windows_backend::webview2 {

// ICoreWebView2WebMessageReceivedEventArgs
// {0f99a40c-e962-4207-9e92-e3d542eff849}
// Strings handed out are the caller's (CoTaskMemFree). TryGetWebMessageAsString
// fails (E_INVALIDARG) when the message posted is not a string.
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42,
                0xef, 0xf8, 0x49);

}  // namespace hl::platform::windows_backend::webview2
