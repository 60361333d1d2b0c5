/*
 * Extends the web view interface version by version. Each struct inherits the one before, so its
 * vtable starts with every earlier slot and adds its own at the end. The program queries the view
 * for a particular version, and a pointer of that type can then call that version's methods and
 * every older one. Because only positions matter, each intermediate struct needs exactly the right
 * number and order of methods, even when none of them is called. Also declares the flag set that
 * the newest filter methods take.
 */
#pragma once
// The later versions of the web view, each adding its methods after those of
// the version before (ICoreWebView2_2 : ICoreWebView2, ICoreWebView2_3 :
// ICoreWebView2_2, ...). The program asks for _2 (DOMContentLoaded, the
// environment), _4 (DownloadStarting), _11 (ContextMenuRequested) and _22
// (request filters by request source); the versions between are declared
// because their methods are slots of the later vtables. Parameters the
// program never passes are typed loosely (IUnknown*, void*) where that keeps
// the slot's size; only the versions asked for carry an identifier.
#include "platform/windows/webview2/context_menu.h"
#include "platform/windows/webview2/core_webview2.h"
#include "platform/windows/webview2/downloads.h"
#include "platform/windows/webview2/web_resource.h"

namespace hl::platform::windows_backend::webview2 {

// COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS (flags)
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : unsigned {
  // Each value is a single bit, so kinds combine with |. For example, DOCUMENT | SERVICE_WORKER is
  // 1 | 4 = 5, which names documents and service workers but not shared workers. NONE has no bit
  // set.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 2,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 4,
  // ALL sets every bit. The underlying type is unsigned so that 0xffffffff fits, which an
  // int-based enum could not hold. Combining members with | yields an unsigned value, which must
  // be cast back to the enum type before it is passed on.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xffffffff,
};

// ICoreWebView2_2
// {9e8f0cf8-e670-4b5e-b2bc-73e061e3184c}
struct ICoreWebView2_2 : public ICoreWebView2 {
  // IUnknown* stands in for the specific handler type. A pointer has the same size whatever it
  // points to, so the slot layout is unchanged. The compiler will accept any COM object here, so
  // the caller must pass one that implements the right handler.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(IUnknown* eventHandler,
                                                                    EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
  // DOMContentLoaded is registered with a handler passed as IUnknown*. The object given has to
  // implement the matching handler interface.
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** cookieManager) = 0;
  // Returns the environment that created this view, which gives access to
  // CreateWebResourceResponse from the view alone. As with COM out parameters, the pointer carries
  // a reference that the caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2_2, 0x9e8f0cf8, 0xe670, 0x4b5e, 0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c);

// ICoreWebView2_3
struct ICoreWebView2_3 : public ICoreWebView2_2 {
  // None of these five methods is called, but they keep ICoreWebView2_4's methods at their correct
  // positions.
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
  // accessKind is an int instead of a named enum, which keeps the argument the same size for this
  // slot.
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                                      int accessKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

// ICoreWebView2_4
// {20d02d59-6df2-42dc-bd06-f98a694b1302}
struct ICoreWebView2_4 : public ICoreWebView2_3 {
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
  // This method can be reached only through a pointer obtained for ICoreWebView2_4 or later. In an
  // older interface type, the slot lies past the end of the vtable.
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* eventHandler,
                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2_4, 0x20d02d59, 0x6df2, 0x42dc, 0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02);

// ICoreWebView2_5
struct ICoreWebView2_5 : public ICoreWebView2_4 {
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(IUnknown* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken token) = 0;
};

// ICoreWebView2_6
struct ICoreWebView2_6 : public ICoreWebView2_5 {
  // Single-slot versions count too. Dropping this declaration would shift every method after it,
  // including ContextMenuRequested and the request-source filters, by one.
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};

// ICoreWebView2_7
struct ICoreWebView2_7 : public ICoreWebView2_6 {
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR resultFilePath, IUnknown* printSettings, IUnknown* handler) = 0;
};

// ICoreWebView2_8
struct ICoreWebView2_8 : public ICoreWebView2_7 {
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(IUnknown* eventHandler,
                                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;
};

// ICoreWebView2_9
struct ICoreWebView2_9 : public ICoreWebView2_8 {
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(IUnknown* handler,
                                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int value) = 0;
  // POINT is passed and returned by value in put_DefaultDownloadDialogMargin, so that slot takes
  // the structure itself rather than a pointer.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) = 0;
};

// ICoreWebView2_10
struct ICoreWebView2_10 : public ICoreWebView2_9 {
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(IUnknown* eventHandler,
                                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken token) = 0;
};

// ICoreWebView2_11
// {0be78e56-c193-4051-b943-23b460c08bdb}
struct ICoreWebView2_11 : public ICoreWebView2_10 {
  // This method comes before the context menu pair, so it must stay declared even though only the
  // next two methods are used.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR sessionId, LPCWSTR methodName,
                                                                         LPCWSTR parametersAsJson,
                                                                         IUnknown* handler) = 0;
  // Unlike the IUnknown* slots around it, the handler here has its real type from context_menu.h,
  // so a wrong object type is rejected at compile time.
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* eventHandler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2_11, 0x0be78e56, 0xc193, 0x4051, 0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb);

// ICoreWebView2_12
struct ICoreWebView2_12 : public ICoreWebView2_11 {
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) = 0;
};

// ICoreWebView2_13
struct ICoreWebView2_13 : public ICoreWebView2_12 {
  virtual HRESULT STDMETHODCALLTYPE get_Profile(IUnknown** value) = 0;
};

// ICoreWebView2_14
struct ICoreWebView2_14 : public ICoreWebView2_13 {
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(IUnknown* eventHandler,
                                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(IUnknown* handler) = 0;
};

// ICoreWebView2_15
struct ICoreWebView2_15 : public ICoreWebView2_14 {
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFavicon(int format, IUnknown* completedHandler) = 0;
};

// ICoreWebView2_16
struct ICoreWebView2_16 : public ICoreWebView2_15 {
  virtual HRESULT STDMETHODCALLTYPE Print(IUnknown* printSettings, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(int printDialogKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream(IUnknown* printSettings, IUnknown* handler) = 0;
};

// ICoreWebView2_17
struct ICoreWebView2_17 : public ICoreWebView2_16 {
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(IUnknown* sharedBuffer, int access,
                                                             LPCWSTR additionalDataAsJson) = 0;
};

// ICoreWebView2_18
struct ICoreWebView2_18 : public ICoreWebView2_17 {
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(IUnknown* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken token) = 0;
};

// ICoreWebView2_19
struct ICoreWebView2_19 : public ICoreWebView2_18 {
  virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(int value) = 0;
};

// ICoreWebView2_20
struct ICoreWebView2_20 : public ICoreWebView2_19 {
  virtual HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) = 0;
};

// ICoreWebView2_21
struct ICoreWebView2_21 : public ICoreWebView2_20 {
  virtual HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(LPCWSTR javaScript, IUnknown* handler) = 0;
};

// ICoreWebView2_22
// {db75dfc7-a857-4632-a398-6969dde26c0a}
struct ICoreWebView2_22 : public ICoreWebView2_21 {
  // This does the same as the base AddWebResourceRequestedFilter, plus the set of request sources
  // to match. For example, passing DOCUMENT leaves requests from shared or service workers
  // unmatched. The removal method takes the same three values.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2_22, 0xdb75dfc7, 0xa857, 0x4632, 0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a);

}  // namespace hl::platform::windows_backend::webview2
