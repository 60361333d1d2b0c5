#pragma once
// Where a request that WebResourceRequested reports comes from: a document,
// a shared worker or a service worker (runtimes that take filters by request
// source, ICoreWebView2_22).
#include "platform/windows/webview2/core_webview2_versions.h"
#include "platform/windows/webview2/web_resource.h"

namespace hl::platform::windows_backend::webview2 {

// ICoreWebView2WebResourceRequestedEventArgs2
// {9c562c24-b219-4d7f-92f6-b187fbbadd56}
struct ICoreWebView2WebResourceRequestedEventArgs2 : public ICoreWebView2WebResourceRequestedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2WebResourceRequestedEventArgs2, 0x9c562c24, 0xb219, 0x4d7f, 0x92, 0xf6, 0xb1, 0x87, 0xfb,
                0xba, 0xdd, 0x56);

}  // namespace hl::platform::windows_backend::webview2
