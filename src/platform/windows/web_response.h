#pragma once
// A response of the program's own to a request the engine reported in
// WebResourceRequested, its body held in memory.
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <string_view>

#include "platform/windows/com.h"
#include "platform/windows/webview2/all.h"

namespace hl::platform::windows_backend {

// `headers`: "Name: value" lines joined by CR LF. None when the engine
// refuses to make it.
inline ComPtr<webview2::ICoreWebView2WebResourceResponse> memory_response(
    webview2::ICoreWebView2Environment* environment, int status, const wchar_t* reason, const std::wstring& headers,
    std::string_view body) {
  ComPtr<IStream> content;
  *content.put() = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
  ComPtr<webview2::ICoreWebView2WebResourceResponse> made;
  if (FAILED(environment->CreateWebResourceResponse(content.get(), status, reason, headers.c_str(), made.put())))
    made.reset();
  return made;
}

}  // namespace hl::platform::windows_backend
