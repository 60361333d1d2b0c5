/*
 * Declares the start of the WebView2 chain. The loader's exported function is looked up by name
 * and called with optional options and a completion handler. That handler later receives the
 * environment, whose CreateCoreWebView2Controller starts making a controller for a parent window
 * in the same asynchronous way. The environment also builds responses for intercepted resource
 * requests.
 */
#pragma once
// The WebView2 environment: the loader's entry point, the environment it
// creates, the options it may be given, and the handler that receives it.
#include "platform/windows/webview2/common.h"

namespace hl::platform::windows_backend::webview2 {

// ICoreWebView2EnvironmentOptions
struct ICoreWebView2EnvironmentOptions : public IUnknown {
  // Options reach the loader only through the create call that takes them, so every put_ has to
  // happen before that call.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1,
                0xc5);

// ICoreWebView2Environment
struct ICoreWebView2Environment : public IUnknown {
  // This call is asynchronous too: it only starts the work. The controller arrives later in the
  // given handler, not through the return value.
  virtual HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds the response that a WebResourceRequested handler hands back. The stream supplies the
  // body, statusCode and reasonPhrase form the status line, and headers is a single string.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc);

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  // createdEnvironment is usable only when errorCode is a success code. Test it with SUCCEEDED
  // before touching the pointer.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* createdEnvironment) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12,
                0x4f, 0xee, 0x6c, 0xc1, 0x4d);

// CreateCoreWebView2EnvironmentWithOptions, exported by WebView2Loader.dll.
// Every argument but the handler may be null. The environment arrives at the
// handler later, through the calling thread's messages.
using CreateCoreWebView2EnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// This is a narrow string because GetProcAddress takes ANSI export names. The address it returns
// is cast to the function pointer type above, and the name must match the export exactly.
inline constexpr char kCreateEnvironmentExport[] = "CreateCoreWebView2EnvironmentWithOptions";

}  // namespace hl::platform::windows_backend::webview2
