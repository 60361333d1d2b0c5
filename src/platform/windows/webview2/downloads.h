/*
 * Declares what a DownloadStarting handler works with. The event arguments let the handler cancel
 * the download, choose where the file is written, or mark the download as dealt with, and hand
 * over the download operation. The operation reports address, type, progress and state, and can be
 * cancelled, paused or resumed. Its progress and state changes arrive through add_/remove_ event
 * pairs, each returning a token for the later removal.
 */
#pragma once
// Downloads (ICoreWebView2_4::add_DownloadStarting): the arguments of
// DownloadStarting and the download it hands over.
#include "platform/windows/webview2/common.h"
#include "platform/windows/webview2/web_resource.h"

namespace hl::platform::windows_backend::webview2 {

// COREWEBVIEW2_DOWNLOAD_STATE
enum COREWEBVIEW2_DOWNLOAD_STATE {
  // A download ends either COMPLETED or INTERRUPTED. get_InterruptReason gives the reason in the
  // INTERRUPTED case.
  COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
  COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
  COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
};

// COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON: only passed through here.
enum COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON : int;

// ICoreWebView2DownloadOperation
// {3d6b6cf2-afe1-44c7-a995-c65117714336}
struct ICoreWebView2DownloadOperation : public IUnknown {
  // All three registrations take IUnknown*. A state handler is passed as its
  // ICoreWebView2StateChangedEventHandler pointer, which converts implicitly because it derives
  // from IUnknown.
  virtual HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(IUnknown* eventHandler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_StateChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* contentDisposition) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) = 0;
  // Both counts are signed 64-bit, so files over 4 GB fit. Progress in percent is BytesReceived *
  // 100 / TotalBytesToReceive; for example, 512 of 2048 bytes gives 25. Check that the total is
  // above zero before dividing.
  virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* totalBytesToReceive) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytesReceived) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* estimatedEndTime) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* interruptReason) = 0;
  // Check get_CanResume before calling Resume after a pause or an interruption.
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* canResume) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2DownloadOperation, 0x3d6b6cf2, 0xafe1, 0x44c7, 0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43,
                0x36);

// ICoreWebView2StateChangedEventHandler: a download's state changed (the
// arguments are empty).
// {81336594-7ede-4ba9-bf71-acf0a95b58dd}
struct ICoreWebView2StateChangedEventHandler : public IUnknown {
  // sender is the download whose state changed. Since the args carry nothing, the handler reads
  // get_State from sender, and get_InterruptReason when the state is INTERRUPTED.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2StateChangedEventHandler, 0x81336594, 0x7ede, 0x4ba9, 0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b,
                0x58, 0xdd);

// ICoreWebView2DownloadStartingEventArgs
// {e99bbe21-43e9-4544-a732-282764eafa60}
struct ICoreWebView2DownloadStartingEventArgs : public IUnknown {
  // put_Cancel(TRUE) stops the download before it starts. put_ResultFilePath sets where the file
  // is written. put_Handled(TRUE) marks that the program deals with the download itself. The
  // download operation is returned with a reference the caller releases.
  virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  // The deferral lets the handler return before deciding. The event's outcome waits until the
  // deferral is completed, so every deferral taken has to be completed on every path.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventArgs, 0xe99bbe21, 0x43e9, 0x4544, 0xa7, 0x32, 0x28, 0x27, 0x64, 0xea,
                0xfa, 0x60);

// ICoreWebView2DownloadStartingEventHandler
// {efedc989-c396-41ca-83f7-07f845a55724}
struct ICoreWebView2DownloadStartingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
HL_WEBVIEW2_IID(ICoreWebView2DownloadStartingEventHandler, 0xefedc989, 0xc396, 0x41ca, 0x83, 0xf7, 0x07, 0xf8, 0x45,
                0xa5, 0x57, 0x24);

}  // namespace hl::platform::windows_backend::webview2
