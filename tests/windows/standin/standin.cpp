// A stand-in for WebView2Loader.dll, for tests: the same export as the real
// loader and fake environment, controller, view and settings objects over
// the program's own interface declarations. No browser runs.
//
// Every call the program makes is written as one UTF-8 line to the file
// named by HL_STANDIN_LOG (nothing is written while it is unset): the
// method's name, then its arguments, each after a TAB. In the fields a
// backslash, TAB, line feed and carriage return are written \\, \t, \n, \r.
//
// The real loader answers its asynchronous calls later, through the calling
// thread's messages; so does the stand-in, by posting to a message-only
// window of that thread (class "HarrowlightWebView2StandIn").
//
// The answer to AddScriptToExecuteOnDocumentCreated is logged too ("answer",
// the method, the script's id) when it is delivered, so that a test can tell
// whether the program waited for it.
//
// HL_STANDIN_FAIL makes a step fail, to test the program's error paths:
//   "environment": the environment's creation completes with E_ACCESSDENIED
//   "controller":  the controller's creation completes with E_FAIL
#include <windows.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "platform/windows/com.h"
#include "platform/windows/webview2/all.h"
#include "platform/windows/webview2/request_source.h"

namespace {

using namespace hl::platform::windows_backend;
using namespace hl::platform::windows_backend::webview2;

// ---------------------------------------------------------------- the log

std::wstring environment_variable(const wchar_t* name) {
  // With no buffer the call answers the size needed, counting the terminating zero, and 0 when the
  // variable cannot be read. That case gives an empty string, which every caller treats as "not
  // set".
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  // The second call answers the characters written, without the zero, so the resize drops the
  // terminator that the first size counted.
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Returns early for empty text, because asking WideCharToMultiByte about zero characters answers
// 0, the same as a failure. Otherwise two passes are made: one for the size, one for the bytes.
std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Escapes after the UTF-8 conversion. Bytes of multi-byte sequences are all 0x80 or above, so they
// never match these ASCII cases and pass through unchanged. For example, the field a<TAB>b becomes
// the five characters a\tb.
void escape_into(std::string& line, std::wstring_view field) {
  for (char c : utf8(field)) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

// Writes one line: the method, then each argument after a TAB. The file is
// opened for each line, so that a test may read it while the program runs.
void log_call(std::wstring_view method, std::initializer_list<std::wstring_view> arguments = {}) {
  // The variable is read again for every line, so a test may set or clear it while the program
  // runs. An unset or unreadable variable writes nothing at all.
  const std::wstring path = environment_variable(L"HL_STANDIN_LOG");
  if (path.empty()) return;
  std::string line;
  escape_into(line, method);
  for (std::wstring_view argument : arguments) {
    line += '\t';
    escape_into(line, argument);
  }
  line += '\n';
  // FILE_APPEND_DATA puts each write at the file's end. The share flags let a test read the file,
  // and other handles append, while it is open. OPEN_ALWAYS creates the file on the first line. A
  // failed open drops the line silently.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// A null string argument becomes an empty field, so a log call never reads through a null pointer.
std::wstring text(const wchar_t* value) { return value == nullptr ? std::wstring() : std::wstring(value); }

std::wstring number(long long value) { return std::to_wstring(value); }

std::wstring window_text(HWND window) {
  wchar_t handle[32];
  // Upper-case hex after "0x", for example 0x1A2B. Driver commands name a view or controller by
  // this exact text, because view_in and controller_in compare strings, not handles.
  swprintf(handle, 32, L"0x%llX", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  return handle;
}

std::wstring class_name(HWND window) {
  wchar_t name[256] = L"";
  // The buffer starts empty, so a handle GetClassNameW cannot read gives an empty class field
  // instead of stale text.
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring rect_text(const RECT& r) {
  // Written as left,top,right,bottom, for example 0,0,800,600.
  return number(r.left) + L"," + number(r.top) + L"," + number(r.right) + L"," + number(r.bottom);
}

// The whole variable must equal the step's name, and it is read at each call, so a test can change
// it between steps.
bool failing(std::wstring_view step) { return environment_variable(L"HL_STANDIN_FAIL") == step; }

// Allocated with CoTaskMemAlloc because COM out-strings are freed by the caller with
// CoTaskMemFree. When the allocation fails the getters still answer S_OK, with a null string.
LPWSTR task_memory_copy(const std::wstring& value) {
  const size_t bytes = (value.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) memcpy(copy, value.c_str(), bytes);
  return copy;
}

// ------------------------------------------- answers on the caller's thread

constexpr wchar_t kWindowClass[] = L"HarrowlightWebView2StandIn";
// The lparam of this message owns a heap std::function, which the window procedure runs and then
// deletes.
constexpr UINT kAnswerMessage = WM_APP + 1;
// WM_COPYDATA with this dwData: a command from a test driver (UTF-8 text).
constexpr ULONG_PTR kDriverCommand = 0x484C5354;  // "HLST"

class FakeWebView;
// Each view adds itself in its constructor and removes itself in its destructor. Driver commands
// and put_NewWindow search this list. Because it is thread_local, a command reaching one thread's
// window sees only the views made on that thread.
thread_local std::vector<FakeWebView*> live_views;
class FakeController;
thread_local std::vector<FakeController*> live_controllers;

bool handle_driver_command(std::string_view command);

LRESULT CALLBACK standin_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Answers posted from one thread come back in posting order, because posted messages of a window
  // are read first in, first out.
  if (message == kAnswerMessage) {
    auto* answer = reinterpret_cast<std::function<void()>*>(lparam);
    (*answer)();
    delete answer;
    return 0;
  }
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // A WM_COPYDATA without the driver's tag is refused with FALSE, not passed to DefWindowProcW.
    if (data == nullptr || data->dwData != kDriverCommand) return FALSE;
    // The text is taken by its byte count, because the driver's data need not end with a zero.
    return handle_driver_command(std::string_view(static_cast<const char*>(data->lpData), data->cbData)) ? TRUE
                                                                                                         : FALSE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// One window per thread, made on first use and kept for the thread's life. A message-only window
// is never shown, yet it receives posted and sent messages, so answers run only on the thread that
// asked for them, and only while that thread reads its messages.
HWND answer_window() {
  thread_local HWND window = nullptr;
  if (window != nullptr) return window;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = standin_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);  // fails harmlessly once registered
  window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  return window;
}

// Runs `answer` later on this thread, from its message loop.
void answer_later(std::function<void()> answer) {
  // The heap copy is freed by the window procedure after it runs. If the thread never reads its
  // messages again, the answer never runs.
  PostMessageW(answer_window(), kAnswerMessage, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(answer))));
}

// ------------------------------------------------------------ fake objects

template <class Interface>
class Object : public Interface {
 public:
  // Answers only IUnknown and the template's own interface. Classes that extend a chain of
  // versions add the earlier versions in their own QueryInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, iid<Interface>)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1, so whoever calls new owns the object. make_object and the
  // out-parameters take over that first reference without an AddRef.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    // Only Release deletes, because the destructor is protected. The virtual destructor lets the
    // fakes' own destructors run, such as the ones that leave live_views and live_controllers.
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;

 private:
  LONG references_ = 1;
};

template <class T>
ComPtr<T> make_object(T* object) {
  ComPtr<T> held;
  *held.put() = object;
  return held;
}

// The handlers registered for each event, by the event's name. A test
// driver's command raises an event by calling them (see
// handle_driver_command).
class EventSlots {
 public:
  // Handlers of events the stand-in cannot raise yet are only declared, so
  // they come as IUnknown (every COM interface starts with it).
  HRESULT add(const wchar_t* event, IUnknown* handler, EventRegistrationToken* token) {
    // Logged as add_ and the event's name, before the null checks, so even a refused registration
    // shows in the log.
    log_call(std::wstring(L"add_") + event);
    if (handler == nullptr || token == nullptr) return E_POINTER;
    // Tokens start at 1 and rise for every registration on this object, across all its events, so
    // no two handlers here share a token.
    token->value = ++last_token_;
    slots_[event].push_back({token->value, ComPtr<IUnknown>::share(handler)});
    return S_OK;
  }
  HRESULT remove(const wchar_t* event, EventRegistrationToken token) {
    log_call(std::wstring(L"remove_") + event);
    // An unknown token removes nothing and still answers S_OK, so a double remove is harmless.
    auto& slot = slots_[event];
    std::erase_if(slot, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // The handlers of `event`, as the interface `Handler`.
  template <class Handler>
  std::vector<ComPtr<Handler>> handlers(const wchar_t* event) {
    std::vector<ComPtr<Handler>> found;
    // Returns shared copies, so a handler that removes itself, or any other handler, while the
    // event runs does not disturb the loop raising it, and each handler stays alive until the
    // raise ends.
    for (auto& [token, handler] : slots_[event]) found.push_back(ComPtr<Handler>::share(reinterpret_cast<Handler*>(handler.get())));
    return found;
  }
  // Releases every handler. Close on the controller and on the view calls this, so nothing
  // registered before can be raised afterwards.
  void clear() { slots_.clear(); }

 private:
  std::map<std::wstring, std::vector<std::pair<__int64, ComPtr<IUnknown>>>> slots_;
  __int64 last_token_ = 0;
};

#define HL_NOT_USED(Method, ...)                              \
  HRESULT STDMETHODCALLTYPE Method(__VA_ARGS__) override {    \
    log_call(L## #Method);                                    \
    return E_NOTIMPL;                                         \
  }
// Defines the add_/remove_ pair of an event. Both store under the name without "add_", which is
// the name the driver's commands and handlers<>() look up.
#define HL_EVENT(slots, Event, Handler)                                                          \
  HRESULT STDMETHODCALLTYPE add_##Event(Handler* handler, EventRegistrationToken* token) override { \
    return slots.add(L## #Event, reinterpret_cast<IUnknown*>(handler), token);                   \
  }                                                                                              \
  HRESULT STDMETHODCALLTYPE remove_##Event(EventRegistrationToken token) override {              \
    return slots.remove(L## #Event, token);                                                      \
  }

// Every setting starts TRUE. A put logs put_ and the setting's name with 1 or 0, then stores the
// value, which the getter answers later.
class FakeSettings final : public Object<ICoreWebView2Settings> {
 public:
#define HL_SETTING(Name, initial)                                     \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {        \
    if (value == nullptr) return E_POINTER;                           \
    *value = Name##_;                                                 \
    return S_OK;                                                      \
  }                                                                   \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {         \
    log_call(L"put_" L## #Name, {number(value ? 1 : 0)});             \
    Name##_ = value;                                                  \
    return S_OK;                                                      \
  }                                                                   \
  BOOL Name##_ = initial;
  HL_SETTING(IsScriptEnabled, TRUE)
  HL_SETTING(IsWebMessageEnabled, TRUE)
  HL_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  HL_SETTING(IsStatusBarEnabled, TRUE)
  HL_SETTING(AreDevToolsEnabled, TRUE)
  HL_SETTING(AreDefaultContextMenusEnabled, TRUE)
  HL_SETTING(AreHostObjectsAllowed, TRUE)
  HL_SETTING(IsZoomControlEnabled, TRUE)
  HL_SETTING(IsBuiltInErrorPageEnabled, TRUE)
#undef HL_SETTING
};

// The view answers for every version up to ICoreWebView2_22; the methods of
// the later versions that no test needs yet are logged and not implemented.
class FakeWebView final : public Object<ICoreWebView2_22> {
 public:
  // The parent is the window given when the controller was created. It stays the view's parent
  // even after put_ParentWindow on the controller, so driver commands for view events keep naming
  // that first window.
  explicit FakeWebView(HWND parent) : parent_(parent) { live_views.push_back(this); }
  // The later interfaces extend the earlier ones, so one pointer serves all the listed versions.
  // Any other id goes to the base, which answers only IUnknown and ICoreWebView2_22; an unlisted
  // version such as ICoreWebView2_3 gets E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, iid<ICoreWebView2>) || IsEqualIID(id, iid<ICoreWebView2_2>) ||
        IsEqualIID(id, iid<ICoreWebView2_4>) || IsEqualIID(id, iid<ICoreWebView2_11>)) {
      *out = static_cast<ICoreWebView2_22*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2_22>::QueryInterface(id, out);
  }
  HWND parent() const { return parent_; }
  EventSlots& events() { return events_; }
  // New windows and titles (see "new windows and titles" below).
  bool navigated() const { return navigated_; }
  void set_title(std::wstring title) { title_ = std::move(title); }
  // The engine loads a new window's address into the view it was given.
  void load_new_window(std::wstring uri) {
    source_ = std::move(uri);
    navigated_ = true;
  }
  // Called by the controller's Close. Afterwards Navigate, AddScriptToExecuteOnDocumentCreated and
  // ExecuteScript fail with ERROR_INVALID_STATE, and every handler is released.
  void close() {
    closed_ = true;
    events_.clear();
  }

  // Answers the same settings object on every call, with an AddRef that belongs to the caller.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    log_call(L"get_Settings");
    if (settings == nullptr) return E_POINTER;
    *settings = settings_.get();
    (*settings)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (uri == nullptr) return E_POINTER;
    *uri = task_memory_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log_call(L"Navigate", {text(uri)});
    // The closed check comes first, so a closed view answers ERROR_INVALID_STATE even for a null
    // address.
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (uri == nullptr) return E_INVALIDARG;
    source_ = uri;
    navigated_ = true;
    return S_OK;
  }
  HL_NOT_USED(NavigateToString, LPCWSTR)
  HL_EVENT(events_, NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  HL_EVENT(events_, ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  HL_EVENT(events_, SourceChanged, ICoreWebView2SourceChangedEventHandler)
  HL_EVENT(events_, HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  HL_EVENT(events_, NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  HL_EVENT(events_, FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  HL_EVENT(events_, FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  HL_EVENT(events_, ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  HL_EVENT(events_, PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  HL_EVENT(events_, ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    log_call(L"AddScriptToExecuteOnDocumentCreated", {text(javaScript)});
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (javaScript == nullptr) return E_INVALIDARG;
    // Ids are decimal text counted per view from 1: "1", then "2", and so on.
    const std::wstring id = number(++last_script_id_);
    scripts_[id] = javaScript;
    // The answer is posted, not given here, as the real loader does. It is logged as it is
    // delivered, so the log's order tells whether the program waited for it. The shared handler
    // stays alive until then.
    if (handler != nullptr) {
      answer_later([handler = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler),
                    id] {
        log_call(L"answer", {L"AddScriptToExecuteOnDocumentCreated", id});
        handler->Invoke(S_OK, id.c_str());
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    log_call(L"RemoveScriptToExecuteOnDocumentCreated", {text(id)});
    // An unknown id removes nothing and still answers S_OK.
    scripts_.erase(text(id));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    log_call(L"ExecuteScript", {text(javaScript)});
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (javaScript == nullptr) return E_INVALIDARG;
    if (handler != nullptr) {
      answer_later([handler = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler)] {
        // Every script "completes" with the JSON text null. No script is ever run.
        handler->Invoke(S_OK, L"null");
      });
    }
    return S_OK;
  }
  HL_NOT_USED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
              ICoreWebView2CapturePreviewCompletedHandler*)
  HL_NOT_USED(Reload)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR message) override {
    // Messages posted to the page go nowhere; they are only logged for the test to read.
    log_call(L"PostWebMessageAsJson", {text(message)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    log_call(L"PostWebMessageAsString", {text(message)});
    return S_OK;
  }
  HL_EVENT(events_, WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  HL_NOT_USED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  HL_NOT_USED(get_BrowserProcessId, UINT32*)
  HL_NOT_USED(get_CanGoBack, BOOL*)
  HL_NOT_USED(get_CanGoForward, BOOL*)
  HL_NOT_USED(GoBack)
  HL_NOT_USED(GoForward)
  HL_NOT_USED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  HL_NOT_USED(Stop)
  HL_EVENT(events_, NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  HL_EVENT(events_, DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    // Empty until a DocumentTitleChanged command sets a title.
    if (title == nullptr) return E_POINTER;
    *title = task_memory_copy(title_);
    return S_OK;
  }
  HL_NOT_USED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  HL_NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
  HL_NOT_USED(OpenDevToolsWindow)
  HL_EVENT(events_, ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
    if (contains == nullptr) return E_POINTER;
    *contains = FALSE;
    return S_OK;
  }
  HL_EVENT(events_, WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // Filters are only logged. The driver's WebResourceRequested command raises the event whatever
    // filters were added.
    log_call(L"AddWebResourceRequestedFilter", {text(uri), number(context)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    log_call(L"RemoveWebResourceRequestedFilter", {text(uri), number(context)});
    return S_OK;
  }
  HL_EVENT(events_, WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)

  // ICoreWebView2_2 .. ICoreWebView2_22
  HL_EVENT(events_, WebResourceResponseReceived, IUnknown)
  HL_NOT_USED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  HL_EVENT(events_, DOMContentLoaded, IUnknown)
  HL_NOT_USED(get_CookieManager, IUnknown**)
  HL_NOT_USED(get_Environment, ICoreWebView2Environment**)
  HL_NOT_USED(TrySuspend, IUnknown*)
  HL_NOT_USED(Resume)
  HL_NOT_USED(get_IsSuspended, BOOL*)
  HL_NOT_USED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, int)
  HL_NOT_USED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  HL_EVENT(events_, FrameCreated, IUnknown)
  HL_EVENT(events_, DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
  HL_EVENT(events_, ClientCertificateRequested, IUnknown)
  HL_NOT_USED(OpenTaskManagerWindow)
  HL_NOT_USED(PrintToPdf, LPCWSTR, IUnknown*, IUnknown*)
  HL_EVENT(events_, IsMutedChanged, IUnknown)
  HL_NOT_USED(get_IsMuted, BOOL*)
  HL_NOT_USED(put_IsMuted, BOOL)
  HL_EVENT(events_, IsDocumentPlayingAudioChanged, IUnknown)
  HL_NOT_USED(get_IsDocumentPlayingAudio, BOOL*)
  HL_EVENT(events_, IsDefaultDownloadDialogOpenChanged, IUnknown)
  HL_NOT_USED(get_IsDefaultDownloadDialogOpen, BOOL*)
  HL_NOT_USED(OpenDefaultDownloadDialog)
  HL_NOT_USED(CloseDefaultDownloadDialog)
  HL_NOT_USED(get_DefaultDownloadDialogCornerAlignment, int*)
  HL_NOT_USED(put_DefaultDownloadDialogCornerAlignment, int)
  HL_NOT_USED(get_DefaultDownloadDialogMargin, POINT*)
  HL_NOT_USED(put_DefaultDownloadDialogMargin, POINT)
  HL_EVENT(events_, BasicAuthenticationRequested, IUnknown)
  HL_NOT_USED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown*)
  HL_EVENT(events_, ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler)
  HL_EVENT(events_, StatusBarTextChanged, IUnknown)
  HL_NOT_USED(get_StatusBarText, LPWSTR*)
  HL_NOT_USED(get_Profile, IUnknown**)
  HL_EVENT(events_, ServerCertificateErrorDetected, IUnknown)
  HL_NOT_USED(ClearServerCertificateErrorActions, IUnknown*)
  HL_EVENT(events_, FaviconChanged, IUnknown)
  HL_NOT_USED(get_FaviconUri, LPWSTR*)
  HL_NOT_USED(GetFavicon, int, IUnknown*)
  HL_NOT_USED(Print, IUnknown*, IUnknown*)
  HL_NOT_USED(ShowPrintUI, int)
  HL_NOT_USED(PrintToPdfStream, IUnknown*, IUnknown*)
  HL_NOT_USED(PostSharedBufferToScript, IUnknown*, int, LPCWSTR)
  HL_EVENT(events_, LaunchingExternalUriScheme, IUnknown)
  HL_NOT_USED(get_MemoryUsageTargetLevel, int*)
  HL_NOT_USED(put_MemoryUsageTargetLevel, int)
  HL_NOT_USED(get_FrameId, UINT32*)
  HL_NOT_USED(ExecuteScriptWithResult, LPCWSTR, IUnknown*)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    log_call(L"AddWebResourceRequestedFilterWithRequestSourceKinds", {text(uri), number(context), number(kinds)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    log_call(L"RemoveWebResourceRequestedFilterWithRequestSourceKinds", {text(uri), number(context), number(kinds)});
    return S_OK;
  }

 private:
  // Leaving the list keeps driver commands from reaching a destroyed view.
  ~FakeWebView() override { std::erase(live_views, this); }

  HWND parent_;
  bool closed_ = false;
  std::wstring source_ = L"about:blank";
  bool navigated_ = false;
  std::wstring title_;
  std::map<std::wstring, std::wstring> scripts_;
  __int64 last_script_id_ = 0;
  // One settings object per view, made with the view and answered by every get_Settings.
  ComPtr<FakeSettings> settings_ = make_object(new FakeSettings);
  EventSlots events_;
};

class FakeController final : public Object<ICoreWebView2Controller> {
 public:
  // The controller makes its view with the same parent, and holds the only reference until a
  // caller takes one.
  explicit FakeController(HWND parent) : parent_(parent), webview_(make_object(new FakeWebView(parent))) {
    live_controllers.push_back(this);
  }
  HWND parent() const { return parent_; }
  EventSlots& events() { return events_; }
  // A zoom change of the engine's own (Ctrl+wheel, Ctrl+plus): the factor
  // changes without put_ZoomFactor.
  void zoom_by_user(double zoom) { zoom_ = zoom; }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (visible == nullptr) return E_POINTER;
    *visible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // The visibility is only stored and logged; nothing is drawn either way.
    log_call(L"put_IsVisible", {number(visible ? 1 : 0)});
    visible_ = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (bounds == nullptr) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    log_call(L"put_Bounds", {rect_text(bounds)});
    bounds_ = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (zoom == nullptr) return E_POINTER;
    *zoom = zoom_;
    return S_OK;
  }
  // %g writes the factor compactly: 1.25 as "1.25", 1.0 as "1".
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    wchar_t value[32];
    swprintf(value, 32, L"%g", zoom);
    log_call(L"put_ZoomFactor", {value});
    // Exact comparison: putting the same factor again logs the call but raises nothing.
    const bool changed = zoom != zoom_;
    zoom_ = zoom;
    // As the engine: a change raises ZoomFactorChanged, later.
    if (changed) raise_zoom_changed_later();
    return S_OK;
  }
  HL_EVENT(events_, ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  void raise_zoom_changed();
  // Posts the raise to this thread's messages, so put_ZoomFactor returns before any handler runs,
  // as with the engine.
  void raise_zoom_changed_later();
  HL_NOT_USED(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log_call(L"MoveFocus", {number(reason)});
    return S_OK;
  }
  HL_EVENT(events_, MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  HL_EVENT(events_, GotFocus, ICoreWebView2FocusChangedEventHandler)
  HL_EVENT(events_, LostFocus, ICoreWebView2FocusChangedEventHandler)
  HL_EVENT(events_, AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    // Only the controller's parent changes. The view keeps its first parent, so controller
    // commands use the new window and view commands the old one.
    log_call(L"put_ParentWindow", {window_text(parent)});
    parent_ = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    log_call(L"NotifyParentWindowPositionChanged");
    return S_OK;
  }
  // The program's own references keep the view alive, but closed. A second Close only logs,
  // because webview_ is already empty.
  HRESULT STDMETHODCALLTYPE Close() override {
    log_call(L"Close");
    if (webview_) {
      webview_->close();
      webview_.reset();
    }
    events_.clear();
    return S_OK;
  }
  // After Close the answer is S_OK with a null view.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    if (webview == nullptr) return E_POINTER;
    *webview = webview_.get();
    if (*webview != nullptr) (*webview)->AddRef();
    return S_OK;
  }

 private:
  // Leaving the list keeps controller commands from reaching a destroyed controller.
  ~FakeController() override { std::erase(live_controllers, this); }

  HWND parent_;
  // Visible from the start, empty bounds, and a zoom factor of 1.0 until put.
  BOOL visible_ = TRUE;
  RECT bounds_{};
  double zoom_ = 1.0;
  ComPtr<FakeWebView> webview_;
  EventSlots events_;
};

// `member` may be any expression, such as at_ < headers_.size(), which is evaluated on each call.
#define HL_GETTER(Method, Type, member)                       \
  HRESULT STDMETHODCALLTYPE Method(Type* value) override {    \
    if (value == nullptr) return E_POINTER;                   \
    *value = member;                                          \
    return S_OK;                                              \
  }
// The text is copied into task memory, which the caller frees.
#define HL_STRING_GETTER(Method, member)                      \
  HRESULT STDMETHODCALLTYPE Method(LPWSTR* value) override {  \
    if (value == nullptr) return E_POINTER;                   \
    *value = task_memory_copy(member);                        \
    return S_OK;                                              \
  }

// A deferral: Complete is logged ("Complete" and the event's name), then
// `completed` runs (once).
class FakeDeferral final : public Object<ICoreWebView2Deferral> {
 public:
  FakeDeferral(std::wstring event, std::function<void()> completed)
      : event_(std::move(event)), completed_(std::move(completed)) {}
  // std::exchange empties the callback before running it, so a second Complete is logged but runs
  // nothing.
  HRESULT STDMETHODCALLTYPE Complete() override {
    log_call(L"Complete", {event_});
    if (auto completed = std::exchange(completed_, nullptr)) completed();
    return S_OK;
  }

 private:
  std::wstring event_;
  std::function<void()> completed_;
};

// Logged as GetDeferral with the event's name, before the null check. The deferral's first
// reference goes to the caller. Without `completed`, completing it changes nothing but the log.
HRESULT hand_out_deferral(const wchar_t* event, ICoreWebView2Deferral** deferral,
                          std::function<void()> completed = {}) {
  log_call(L"GetDeferral", {event});
  if (deferral == nullptr) return E_POINTER;
  *deferral = new FakeDeferral(event, std::move(completed));
  return S_OK;
}

// ------------------------------------------------ web resources

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// "Name: value" lines (CR LF or LF between them), as CreateWebResourceResponse
// takes its headers.
HeaderList parse_headers(std::wstring_view text) {
  // For "A: 1\r\nB:2" this gives (A, 1) and (B, 2). A line without a colon is skipped. Only spaces
  // after the colon are dropped, so a name keeps any spaces it has. A blank line between headers
  // is skipped too.
  HeaderList headers;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    const size_t colon = line.find(L':');
    if (colon != std::wstring_view::npos) {
      size_t value = colon + 1;
      while (value < line.size() && line[value] == L' ') ++value;
      headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(line.substr(value)));
    }
    // Moves past the line feed. The last line, which has none, ends at the text's end and stops
    // the loop.
    start = end + 1;
  }
  return headers;
}

class FakeHeaderIterator final : public Object<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit FakeHeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    // Reading past the last header answers E_INVALIDARG.
    if (at_ >= headers_.size()) return E_INVALIDARG;
    *name = task_memory_copy(headers_[at_].first);
    *value = task_memory_copy(headers_[at_].second);
    return S_OK;
  }
  HL_GETTER(get_HasCurrentHeader, BOOL, at_ < headers_.size())
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (has_next == nullptr) return E_POINTER;
    // Stops at the end: once there, MoveNext keeps answering FALSE and never advances further.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  HeaderList headers_;
  size_t at_ = 0;
};

// Names compare without regard to case, and the first match wins. With no match the value is null
// and the answer is ERROR_NOT_FOUND as an HRESULT.
HRESULT header_of(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  for (const auto& [each, text] : headers) {
    if (_wcsicmp(each.c_str(), name) == 0) {
      *value = task_memory_copy(text);
      return S_OK;
    }
  }
  *value = nullptr;
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Collects every header with that name, in order. With none, an empty iterator is still handed out
// with S_OK.
HRESULT headers_named(const HeaderList& headers, LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) {
  if (name == nullptr || iterator == nullptr) return E_POINTER;
  HeaderList found;
  for (const auto& header : headers) {
    if (_wcsicmp(header.first.c_str(), name) == 0) found.push_back(header);
  }
  *iterator = new FakeHeaderIterator(std::move(found));
  return S_OK;
}

// Looks the header up with header_of and frees the copy straight away; only whether it was found
// matters.
HRESULT contains(const HeaderList& headers, LPCWSTR name, BOOL* found) {
  if (name == nullptr || found == nullptr) return E_POINTER;
  LPWSTR value = nullptr;
  *found = SUCCEEDED(header_of(headers, name, &value));
  CoTaskMemFree(value);
  return S_OK;
}

class FakeRequestHeaders final : public Object<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit FakeRequestHeaders(HeaderList headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override { return header_of(headers_, name, value); }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    return headers_named(headers_, name, iterator);
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* found) override { return contains(headers_, name, found); }
  HL_NOT_USED(SetHeader, LPCWSTR, LPCWSTR)
  HL_NOT_USED(RemoveHeader, LPCWSTR)
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    if (iterator == nullptr) return E_POINTER;
    *iterator = new FakeHeaderIterator(headers_);
    return S_OK;
  }

 private:
  HeaderList headers_;
};

class FakeResponseHeaders final : public Object<ICoreWebView2HttpResponseHeaders> {
 public:
  explicit FakeResponseHeaders(HeaderList headers) : headers_(std::move(headers)) {}
  const HeaderList& list() const { return headers_; }
  // Appends even when the name already exists, so repeated headers are kept in order and all of
  // them appear in the log.
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* found) override { return contains(headers_, name, found); }
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override { return header_of(headers_, name, value); }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    return headers_named(headers_, name, iterator);
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    if (iterator == nullptr) return E_POINTER;
    *iterator = new FakeHeaderIterator(headers_);
    return S_OK;
  }

 private:
  HeaderList headers_;
};

// The whole of a stream, from its start, as UTF-8 bytes shown as text.
std::wstring stream_text(IStream* stream) {
  if (stream == nullptr) return L"";
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  std::wstring wide(bytes.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  return wide;
}

class FakeWebResourceResponse final : public Object<ICoreWebView2WebResourceResponse> {
 public:
  // The content may be null. The headers object is made here and is the one get_Headers always
  // hands out.
  FakeWebResourceResponse(IStream* content, int status, std::wstring reason, HeaderList headers)
      : content_(ComPtr<IStream>::share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(make_object(new FakeResponseHeaders(std::move(headers)))) {}
  // What the response says, as the log writes it: status, reason, the
  // headers ("Name: value" lines joined by LF) and the body.
  std::wstring status() const { return number(status_); }
  const std::wstring& reason() const { return reason_; }
  // For two headers this gives "Content-Type: text/html\nCache-Control: no-store", with no line
  // feed after the last one.
  std::wstring headers() const {
    std::wstring out;
    for (const auto& [name, value] : headers_->list()) out += (out.empty() ? L"" : L"\n") + name + L": " + value;
    return out;
  }
  std::wstring body() const { return stream_text(content_.get()); }

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    *content = content_.get();
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }
  // Replaces the body; a null stream leaves the response without content.
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    *headers = headers_.get();
    (*headers)->AddRef();
    return S_OK;
  }
  HL_GETTER(get_StatusCode, int, status_)
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HL_STRING_GETTER(get_ReasonPhrase, reason_)
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = text(reason);
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<FakeResponseHeaders> headers_;
};

class FakeWebResourceRequest final : public Object<ICoreWebView2WebResourceRequest> {
 public:
  // An empty body leaves content_ null, so get_Content answers null. Otherwise the UTF-8 bytes are
  // written and the stream is moved back to its start, so the program reads from the first byte.
  FakeWebResourceRequest(std::wstring uri, std::wstring method, HeaderList headers, const std::wstring& body)
      : uri_(std::move(uri)), method_(std::move(method)), headers_(make_object(new FakeRequestHeaders(std::move(headers)))) {
    if (body.empty()) return;
    CreateStreamOnHGlobal(nullptr, TRUE, content_.put());
    const std::string bytes = utf8(body);
    ULONG written = 0;
    content_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    content_->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  HL_STRING_GETTER(get_Uri, uri_)
  HL_NOT_USED(put_Uri, LPCWSTR)
  HL_STRING_GETTER(get_Method, method_)
  HL_NOT_USED(put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (content == nullptr) return E_POINTER;
    *content = content_.get();
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }
  HL_NOT_USED(put_Content, IStream*)
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    if (headers == nullptr) return E_POINTER;
    *headers = headers_.get();
    (*headers)->AddRef();
    return S_OK;
  }

 private:
  std::wstring uri_, method_;
  ComPtr<FakeRequestHeaders> headers_;
  ComPtr<IStream> content_;
};

// The arguments of WebResourceRequested, with the request's source kind
// (ICoreWebView2WebResourceRequestedEventArgs2). A deferral taken and
// completed later logs the answer then (see handle_driver_command).
class FakeWebResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs2> {
 public:
  FakeWebResourceRequestedArgs(ComPtr<FakeWebResourceRequest> request,
                               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind)
      : request_(std::move(request)), source_kind_(source_kind) {}
  // The first version of the arguments is answered with the same pointer as the second, since the
  // second extends it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, iid<ICoreWebView2WebResourceRequestedEventArgs>)) {
      *out = static_cast<ICoreWebView2WebResourceRequestedEventArgs2*>(this);
      AddRef();
      return S_OK;
    }
    return Object<ICoreWebView2WebResourceRequestedEventArgs2>::QueryInterface(id, out);
  }
  FakeWebResourceResponse* response() const { return response_; }
  // Whether a deferral was taken and not completed yet.
  bool deferred() const { return deferrals_ > 0; }
  // Logs the answer as it stands: "answer" "WebResourceRequested" and
  // either "none" or the response's status, reason, headers and body.
  void log_answer() const {
    // The status, reason, headers and body become separate log fields, each escaped like any other
    // field.
    if (response_ != nullptr) {
      log_call(L"answer", {L"WebResourceRequested", response_->status(), response_->reason(), response_->headers(),
                           response_->body()});
    } else {
      log_call(L"answer", {L"WebResourceRequested", L"none"});
    }
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (request == nullptr) return E_POINTER;
    *request = request_.get();
    (*request)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = held_.get();
    if (*response != nullptr) (*response)->AddRef();
    return S_OK;
  }
  // Only responses the stand-in's environment made can be told apart.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    held_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    // held_ keeps the response alive while response_ points into it. A null response clears both,
    // and the answer is then logged as "none".
    response_ = static_cast<FakeWebResourceResponse*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    log_call(L"GetDeferral", {L"WebResourceRequested"});
    if (deferral == nullptr) return E_POINTER;
    // The count lets several deferrals be outstanding. The answer is logged once, when the last
    // one completes: with two deferrals, the first Complete brings the count to 1 and logs
    // nothing, and the second brings it to 0 and logs.
    ++deferrals_;
    // The deferral keeps the arguments until it is completed.
    ComPtr<FakeWebResourceRequestedArgs> self = ComPtr<FakeWebResourceRequestedArgs>::share(this);
    *deferral = new FakeDeferral(L"WebResourceRequested", [self] {
      if (--self->deferrals_ == 0) self->log_answer();
    });
    return S_OK;
  }
  // Every request claims to be a document load, whatever the driver sent.
  HL_GETTER(get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
  HL_GETTER(get_RequestedSourceKind, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS, source_kind_)

 private:
  ComPtr<FakeWebResourceRequest> request_;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind_;
  ComPtr<ICoreWebView2WebResourceResponse> held_;
  FakeWebResourceResponse* response_ = nullptr;
  int deferrals_ = 0;
};

class FakeEnvironment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // The parent's handle and class are logged, so a test can check which window the program
    // created the view in.
    log_call(L"CreateCoreWebView2Controller", {window_text(parent), class_name(parent)});
    if (handler == nullptr) return E_POINTER;
    HRESULT result = S_OK;
    // The window is checked now, but even a failure is reported later through the handler, and the
    // call itself answers S_OK.
    if (!IsWindow(parent)) {
      result = HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    } else if (failing(L"controller")) {
      result = E_FAIL;
    }
    answer_later([handler = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler),
                  parent, result] {
      if (FAILED(result)) {
        handler->Invoke(result, nullptr);
        return;
      }
      // The controller is made when the answer runs, so it joins that thread's live_controllers
      // list. The local reference is released after Invoke, so the handler must AddRef to keep it.
      ComPtr<FakeController> controller = make_object(new FakeController(parent));
      handler->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  // The header text is parsed like the driver's headers. The new response's first reference goes
  // to the caller.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = new FakeWebResourceResponse(content, status, text(reason), parse_headers(text(headers)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (version == nullptr) return E_POINTER;
    *version = task_memory_copy(L"0.0.0.0 stand-in");
    return S_OK;
  }
  // Handlers are stored, but no driver command raises this event.
  HL_EVENT(events_, NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)

 private:
  EventSlots events_;
};

// ------------------------------------------------ events a driver raises

class FakeWebMessageReceivedArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeWebMessageReceivedArgs(std::wstring source, std::wstring json, bool is_string, std::wstring string)
      : source_(std::move(source)), json_(std::move(json)), is_string_(is_string), string_(std::move(string)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    if (source == nullptr) return E_POINTER;
    *source = task_memory_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    if (json == nullptr) return E_POINTER;
    *json = task_memory_copy(json_);
    return S_OK;
  }
  // Without a string part the call fails with E_INVALIDARG and a null out-value, as the driver's
  // command describes.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* string) override {
    if (string == nullptr) return E_POINTER;
    *string = is_string_ ? task_memory_copy(string_) : nullptr;
    return is_string_ ? S_OK : E_INVALIDARG;
  }

 private:
  std::wstring source_, json_;
  bool is_string_;
  std::wstring string_;
};

// Handlers may set Cancel; the driver's code reads it after all of them have run and logs it as
// the answer.
class FakeNavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationStartingArgs(std::wstring uri, bool user_initiated, bool redirected)
      : uri_(std::move(uri)), user_initiated_(user_initiated), redirected_(redirected) {}
  BOOL cancel() const { return cancel_; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (uri == nullptr) return E_POINTER;
    *uri = task_memory_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = user_initiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = redirected_;
    return S_OK;
  }
  HL_NOT_USED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (cancel == nullptr) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    log_call(L"put_Cancel", {number(cancel ? 1 : 0)});
    cancel_ = cancel;
    return S_OK;
  }
  // The navigation id is always 1; no test tells navigations apart by id.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (id == nullptr) return E_POINTER;
    *id = 1;
    return S_OK;
  }

 private:
  std::wstring uri_;
  BOOL user_initiated_, redirected_;
  BOOL cancel_ = FALSE;
};

class FakeContentLoadingArgs final : public Object<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit FakeContentLoadingArgs(bool error_page) : error_page_(error_page) {}
  HL_GETTER(get_IsErrorPage, BOOL, error_page_)
  HL_GETTER(get_NavigationId, UINT64, 1)

 private:
  BOOL error_page_;
};

class FakeNavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  FakeNavigationCompletedArgs(bool success, int status)
      : success_(success), status_(static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status)) {}
  HL_GETTER(get_IsSuccess, BOOL, success_)
  HL_GETTER(get_WebErrorStatus, COREWEBVIEW2_WEB_ERROR_STATUS, status_)
  HL_GETTER(get_NavigationId, UINT64, 1)

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// The state starts at DEFAULT. The answer is logged right after the handlers, whether or not a
// deferral was taken, because this deferral completes nothing.
class FakePermissionRequestedArgs final : public Object<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  FakePermissionRequestedArgs(std::wstring uri, int kind)
      : uri_(std::move(uri)), kind_(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind)) {}
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  HL_STRING_GETTER(get_Uri, uri_)
  HL_GETTER(get_PermissionKind, COREWEBVIEW2_PERMISSION_KIND, kind_)
  HL_GETTER(get_IsUserInitiated, BOOL, TRUE)
  HL_GETTER(get_State, COREWEBVIEW2_PERMISSION_STATE, state_)
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    log_call(L"put_State", {number(state)});
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return hand_out_deferral(L"PermissionRequested", deferral);
  }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// There is never a position. The size is present only when the driver gave a width and a height;
// otherwise both are 0.
class FakeWindowFeatures final : public Object<ICoreWebView2WindowFeatures> {
 public:
  FakeWindowFeatures(bool has_size, UINT32 width, UINT32 height)
      : has_size_(has_size), width_(width), height_(height) {}
  HL_GETTER(get_HasPosition, BOOL, FALSE)
  HL_GETTER(get_HasSize, BOOL, has_size_)
  HL_GETTER(get_Left, UINT32, 0)
  HL_GETTER(get_Top, UINT32, 0)
  HL_GETTER(get_Height, UINT32, height_)
  HL_GETTER(get_Width, UINT32, width_)
  HL_GETTER(get_ShouldDisplayMenuBar, BOOL, TRUE)
  HL_GETTER(get_ShouldDisplayStatus, BOOL, TRUE)
  HL_GETTER(get_ShouldDisplayToolbar, BOOL, TRUE)
  HL_GETTER(get_ShouldDisplayScrollBars, BOOL, TRUE)

 private:
  BOOL has_size_;
  UINT32 width_, height_;
};

class FakeNewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  FakeNewWindowRequestedArgs(std::wstring uri, bool has_size, UINT32 width, UINT32 height)
      : uri_(std::move(uri)), features_(make_object(new FakeWindowFeatures(has_size, width, height))) {}
  HL_STRING_GETTER(get_Uri, uri_)
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // The log says only "view" or "null" here; the next line names which view it is.
    log_call(L"put_NewWindow", {window == nullptr ? L"null" : L"view"});
    if (window != nullptr) {
      // Which view it is: one of the stand-in's own (its parent window and
      // that window's class), and whether anything was loaded into it
      // before (the engine takes only a view that has shown nothing).
      FakeWebView* ours = nullptr;
      for (FakeWebView* view : live_views)
        if (static_cast<ICoreWebView2*>(view) == window) ours = view;
      if (ours == nullptr) log_call(L"NewWindow", {L"foreign"});
      else log_call(L"NewWindow", {window_text(ours->parent()), class_name(ours->parent()),
                                   ours->navigated() ? L"navigated" : L"fresh"});
    }
    // Holds the given view, or clears the held one when the program passes null.
    new_window_ = ComPtr<ICoreWebView2>::share(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    if (window == nullptr) return E_POINTER;
    *window = new_window_.get();
    if (*window != nullptr) (*window)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_call(L"put_Handled", {number(handled ? 1 : 0)});
    handled_ = handled;
    return S_OK;
  }
  HL_GETTER(get_Handled, BOOL, handled_)
  HL_GETTER(get_IsUserInitiated, BOOL, TRUE)
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // Marks the request as deferred, so the driver code does not log the answer itself. The
    // deferral's callback holds a reference to these arguments, keeping them alive until Complete.
    deferred_ = true;
    // The engine reads the answer once the deferral is complete.
    return hand_out_deferral(L"NewWindowRequested", deferral,
                             [self = ComPtr<FakeNewWindowRequestedArgs>::share(this)] { self->answer(); });
  }
  bool deferred() const { return deferred_; }
  // Logs the answer; a new window set gets the requested address.
  void answer() {
    log_call(L"answer", {L"NewWindowRequested", number(handled_ ? 1 : 0), new_window_ ? L"view" : L"null"});
    for (FakeWebView* view : live_views)
      if (new_window_ && static_cast<ICoreWebView2*>(view) == new_window_.get()) view->load_new_window(uri_);
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override {
    if (features == nullptr) return E_POINTER;
    *features = features_.get();
    (*features)->AddRef();
    return S_OK;
  }

 private:
  std::wstring uri_;
  ComPtr<FakeWindowFeatures> features_;
  ComPtr<ICoreWebView2> new_window_;
  BOOL handled_ = FALSE;
  bool deferred_ = false;
};

// ------------------------------------- context menus and downloads (wdl)

class FakeContextMenuItem;

// A menu level backed by a vector. Items can be read and removed, but not inserted, so a handler
// can only trim the menu.
class FakeContextMenuItems final : public Object<ICoreWebView2ContextMenuItemCollection> {
 public:
  std::vector<ComPtr<FakeContextMenuItem>>& items() { return items_; }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<UINT32>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override;
  // An index past the end answers E_INVALIDARG and removes nothing.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items_.size()) return E_INVALIDARG;
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  HL_NOT_USED(InsertValueAtIndex, UINT32, ICoreWebView2ContextMenuItem*)

 private:
  std::vector<ComPtr<FakeContextMenuItem>> items_;
};

class FakeContextMenuItem final : public Object<ICoreWebView2ContextMenuItem> {
 public:
  // The name doubles as the label. The command id is always 0, and every item reports itself
  // enabled and unchecked.
  FakeContextMenuItem(std::wstring name, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : name_(std::move(name)), kind_(kind) {}
  const std::wstring& name() const { return name_; }
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind() const { return kind_; }
  // Every item owns a child collection, but get_Children hands it out only for submenus.
  FakeContextMenuItems& children() { return *children_.get(); }
  HL_STRING_GETTER(get_Name, name_)
  HL_STRING_GETTER(get_Label, name_)
  HL_GETTER(get_CommandId, INT32, 0)
  HL_STRING_GETTER(get_ShortcutKeyDescription, std::wstring())
  HL_NOT_USED(get_Icon, IStream**)
  HL_GETTER(get_Kind, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND, kind_)
  HL_NOT_USED(put_IsEnabled, BOOL)
  HL_GETTER(get_IsEnabled, BOOL, TRUE)
  HL_NOT_USED(put_IsChecked, BOOL)
  HL_GETTER(get_IsChecked, BOOL, FALSE)
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override {
    if (value == nullptr) return E_POINTER;
    *value = kind_ == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU ? children_.get() : nullptr;
    if (*value != nullptr) (*value)->AddRef();
    return S_OK;
  }
  HL_NOT_USED(add_CustomItemSelected, IUnknown*, EventRegistrationToken*)
  HL_NOT_USED(remove_CustomItemSelected, EventRegistrationToken)

 private:
  std::wstring name_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  ComPtr<FakeContextMenuItems> children_ = make_object(new FakeContextMenuItems);
};

// An index past the end answers E_INVALIDARG. Otherwise the caller gets its own reference to the
// item.
HRESULT STDMETHODCALLTYPE FakeContextMenuItems::GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) {
  if (value == nullptr) return E_POINTER;
  if (index >= items_.size()) return E_INVALIDARG;
  *value = items_[index].get();
  (*value)->AddRef();
  return S_OK;
}

// A menu written as words: "|" a separator, "name" a command, "name(...)" a
// submenu with the entries between the parentheses, e.g.
// "back forward | spellCheck(fixed | fixes) saveAs". Reads from `at`.
void parse_menu(std::wstring_view text, size_t& at, FakeContextMenuItems& into) {
  // Traced for "a(b | c) d": "a" ends at "(", so it becomes a submenu and parsing recurses from
  // "b". There "b", a separator and "c" are read, and ")" returns. Back at the top level, "d" is
  // read. A ")" at the top level stops parsing, and everything after it is ignored.
  while (at < text.size()) {
    const wchar_t c = text[at];
    if (c == L' ') {
      ++at;
    } else if (c == L')') {
      ++at;
      return;
    } else if (c == L'|') {
      ++at;
      into.items().push_back(make_object(new FakeContextMenuItem(L"separator", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR)));
    } else {
      // A name runs until a space, a parenthesis, a bar or the text's end.
      const size_t end = text.find_first_of(L" ()|", at);
      std::wstring name(text.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
      at = end == std::wstring_view::npos ? text.size() : end;
      const bool submenu = at < text.size() && text[at] == L'(';
      auto item = make_object(new FakeContextMenuItem(
          name, submenu ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND));
      // The prefix ++ steps past "(". The recursive call leaves `at` just past the matching ")",
      // or at the end when the ")" is missing.
      if (submenu) parse_menu(text, ++at, item->children());
      into.items().push_back(item);
    }
  }
}

// The menu written back the same way.
std::wstring menu_text(FakeContextMenuItems& menu) {
  // Written the same way as parse_menu reads it. If the program removed "b" from "a(b | c) d", the
  // result is "a(| c) d". An emptied submenu is written as "name()".
  std::wstring out;
  for (auto& item : menu.items()) {
    if (!out.empty()) out += L' ';
    if (item->kind() == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
      out += L'|';
    } else {
      out += item->name();
      if (item->kind() == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) out += L"(" + menu_text(item->children()) + L")";
    }
  }
  return out;
}

class FakeContextMenuRequestedArgs final : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  // The collection is shared with the driver code, so items the handlers remove are missing from
  // the logged answer.
  explicit FakeContextMenuRequestedArgs(ComPtr<FakeContextMenuItems> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    if (value == nullptr) return E_POINTER;
    *value = items_.get();
    (*value)->AddRef();
    return S_OK;
  }
  HL_NOT_USED(get_ContextMenuTarget, ICoreWebView2ContextMenuTarget**)
  HL_NOT_USED(get_Location, POINT*)
  HL_NOT_USED(put_SelectedCommandId, INT32)
  HL_NOT_USED(get_SelectedCommandId, INT32*)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_call(L"put_Handled", {number(handled ? 1 : 0)});
    handled_ = handled;
    return S_OK;
  }
  HL_GETTER(get_Handled, BOOL, handled_)
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // This deferral completes nothing; the answer is logged right after the handlers return.
    return hand_out_deferral(L"ContextMenuRequested", deferral);
  }
  BOOL handled() const { return handled_; }

 private:
  ComPtr<FakeContextMenuItems> items_;
  BOOL handled_ = FALSE;
};

class FakeDownloadOperation final : public Object<ICoreWebView2DownloadOperation> {
 public:
  explicit FakeDownloadOperation(std::wstring uri) : uri_(std::move(uri)) {}
  EventSlots& events() { return events_; }
  // A download starts IN_PROGRESS. Its state changes only through a DownloadStateChanged command,
  // and its result path is set after the DownloadStarting handlers return.
  void set_state(COREWEBVIEW2_DOWNLOAD_STATE state) { state_ = state; }
  void set_result_file_path(std::wstring path) { path_ = std::move(path); }
  const std::wstring& result_file_path() const { return path_; }
  HL_NOT_USED(add_BytesReceivedChanged, IUnknown*, EventRegistrationToken*)
  HL_NOT_USED(remove_BytesReceivedChanged, EventRegistrationToken)
  HL_NOT_USED(add_EstimatedEndTimeChanged, IUnknown*, EventRegistrationToken*)
  HL_NOT_USED(remove_EstimatedEndTimeChanged, EventRegistrationToken)
  HL_EVENT(events_, StateChanged, IUnknown)
  HL_STRING_GETTER(get_Uri, uri_)
  HL_STRING_GETTER(get_ContentDisposition, std::wstring())
  HL_STRING_GETTER(get_MimeType, std::wstring(L"application/octet-stream"))
  HL_GETTER(get_TotalBytesToReceive, INT64, 0)
  HL_GETTER(get_BytesReceived, INT64, 0)
  HL_STRING_GETTER(get_EstimatedEndTime, std::wstring())
  HL_STRING_GETTER(get_ResultFilePath, path_)
  HL_GETTER(get_State, COREWEBVIEW2_DOWNLOAD_STATE, state_)
  HL_NOT_USED(get_InterruptReason, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON*)
  HL_NOT_USED(Cancel)
  HL_NOT_USED(Pause)
  HL_NOT_USED(Resume)
  HL_GETTER(get_CanResume, BOOL, FALSE)

 private:
  std::wstring uri_;
  std::wstring path_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  EventSlots events_;
};

// Every download started, numbered from 1 in the order they started.
thread_local std::vector<ComPtr<FakeDownloadOperation>> downloads;

// ResultFilePath starts as the suggested path. A null path is logged and then refused with
// E_INVALIDARG, leaving the path as it was.
class FakeDownloadStartingArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
 public:
  FakeDownloadStartingArgs(ComPtr<FakeDownloadOperation> operation, std::wstring suggested_path)
      : operation_(std::move(operation)), path_(std::move(suggested_path)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
    if (value == nullptr) return E_POINTER;
    *value = operation_.get();
    (*value)->AddRef();
    return S_OK;
  }
  HL_GETTER(get_Cancel, BOOL, cancel_)
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    log_call(L"put_Cancel", {number(cancel ? 1 : 0)});
    cancel_ = cancel;
    return S_OK;
  }
  HL_STRING_GETTER(get_ResultFilePath, path_)
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    log_call(L"put_ResultFilePath", {text(path)});
    if (path == nullptr) return E_INVALIDARG;
    path_ = path;
    return S_OK;
  }
  HL_GETTER(get_Handled, BOOL, handled_)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_call(L"put_Handled", {number(handled ? 1 : 0)});
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return hand_out_deferral(L"DownloadStarting", deferral);
  }
  const std::wstring& path() const { return path_; }
  BOOL handled() const { return handled_; }
  BOOL cancel() const { return cancel_; }

 private:
  ComPtr<FakeDownloadOperation> operation_;
  std::wstring path_;
  BOOL cancel_ = FALSE, handled_ = FALSE;
};

// Raises the context menu and download events (see handle_driver_command);
// false for a command that is none of them.
bool raise_menu_or_download(FakeWebView* view, const std::vector<std::wstring>& fields) {
  // fields[2] is the event's name. Each event needs an exact field count; with any other count the
  // command falls through and the caller tries the remaining events.
  const std::wstring& event = fields[2];
  if (event == L"ContextMenuRequested" && fields.size() == 4) {
    auto items = make_object(new FakeContextMenuItems);
    size_t at = 0;
    // The menu is parsed from its first character into a fresh collection that the arguments
    // share.
    parse_menu(fields[3], at, *items.get());
    auto args = make_object(new FakeContextMenuRequestedArgs(items));
    for (auto& handler :
         view->events().handlers<ICoreWebView2ContextMenuRequestedEventHandler>(L"ContextMenuRequested"))
      handler->Invoke(view, args.get());
    log_call(L"answer", {L"ContextMenuRequested", menu_text(*items.get()), number(args->handled() ? 1 : 0)});
    return true;
  }
  if (event == L"DownloadStarting" && fields.size() == 5) {
    auto operation = make_object(new FakeDownloadOperation(fields[3]));
    auto args = make_object(new FakeDownloadStartingArgs(operation, fields[4]));
    for (auto& handler : view->events().handlers<ICoreWebView2DownloadStartingEventHandler>(L"DownloadStarting"))
      handler->Invoke(view, args.get());
    // The download keeps the path the handlers left, and it is numbered and kept even when a
    // handler set Cancel.
    operation->set_result_file_path(args->path());
    downloads.push_back(operation);
    log_call(L"answer", {L"DownloadStarting", number(static_cast<long long>(downloads.size())), args->path(),
                         number(args->handled() ? 1 : 0), number(args->cancel() ? 1 : 0)});
    return true;
  }
  if (event == L"DownloadStateChanged" && fields.size() == 5) {
    // Text that is not a number reads as 0 and is refused as out of range, like any number above
    // the downloads made so far.
    const int index = _wtoi(fields[3].c_str());
    if (index < 1 || index > static_cast<int>(downloads.size())) return false;
    FakeDownloadOperation* operation = downloads[index - 1].get();
    // Any number is taken as the state, without a check. Only the completed state also writes a
    // file.
    const auto state = static_cast<COREWEBVIEW2_DOWNLOAD_STATE>(_wtoi(fields[4].c_str()));
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
      // The engine writes the whole file to the result path, over whatever is there.
      const HANDLE file = CreateFileW(operation->result_file_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        static constexpr char kContent[] = "downloaded by the stand-in\n";
        DWORD written = 0;
        WriteFile(file, kContent, sizeof kContent - 1, &written, nullptr);
        CloseHandle(file);
      }
    }
    operation->set_state(state);
    // The operation itself is the sender, and the handlers get no arguments object.
    for (auto& handler : operation->events().handlers<ICoreWebView2StateChangedEventHandler>(L"StateChanged"))
      handler->Invoke(operation, nullptr);
    log_call(L"answer", {L"DownloadStateChanged", fields[3], fields[4]});
    return true;
  }
  return false;
}

// ------------------------------------------------ keys and zoom

void FakeController::raise_zoom_changed() {
  // The controller is the sender and there are no arguments. Handlers registered when this runs
  // are called, including ones added after the put that scheduled it.
  for (auto& handler : events_.handlers<ICoreWebView2ZoomFactorChangedEventHandler>(L"ZoomFactorChanged"))
    handler->Invoke(this, nullptr);
}

void FakeController::raise_zoom_changed_later() {
  // The extra reference keeps the controller alive until the posted raise runs, even if the
  // program releases it meanwhile. After a Close, the cleared slots mean the raise calls no one.
  AddRef();
  answer_later([this] {
    raise_zoom_changed();
    Release();
  });
}

class FakeAcceleratorKeyPressedArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  FakeAcceleratorKeyPressedArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
  // The driver's code reads this after the handlers return and logs it as the answer.
  BOOL handled() const { return handled_; }
  HL_GETTER(get_KeyEventKind, COREWEBVIEW2_KEY_EVENT_KIND, kind_)
  HL_GETTER(get_VirtualKey, UINT, key_)
  HL_GETTER(get_KeyEventLParam, INT, 1)
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0, FALSE, FALSE, FALSE,
                                               kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ? TRUE : FALSE};
    return S_OK;
  }
  HL_GETTER(get_Handled, BOOL, handled_)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_call(L"put_Handled", {number(handled ? 1 : 0)});
    handled_ = handled;
    return S_OK;
  }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  BOOL handled_ = FALSE;
};

// Matches against each controller's current parent, so a controller is found through the window
// given to put_ParentWindow after a move. The first match wins.
FakeController* controller_in(std::wstring_view parent_text) {
  for (FakeController* controller : live_controllers) {
    if (window_text(controller->parent()) == parent_text) return controller;
  }
  return nullptr;
}

// The thread's keyboard state with these modifiers down (and the others
// up), as GetKeyState reads it while a key message is handled.
void set_modifiers(const std::wstring& modifiers) {
  // Starts from the thread's current state and changes only the generic and left-hand Ctrl, Shift
  // and Alt keys. The high bit 0x80 means down. "ctrl+alt" sets two keys down; "none" matches no
  // name and sets all three up.
  BYTE state[256] = {};
  GetKeyboardState(state);
  const auto set = [&](int key, bool down) { state[key] = down ? 0x80 : 0; };
  const bool ctrl = modifiers.find(L"ctrl") != std::wstring::npos;
  const bool shift = modifiers.find(L"shift") != std::wstring::npos;
  const bool alt = modifiers.find(L"alt") != std::wstring::npos;
  set(VK_CONTROL, ctrl), set(VK_LCONTROL, ctrl);
  set(VK_SHIFT, shift), set(VK_LSHIFT, shift);
  set(VK_MENU, alt), set(VK_LMENU, alt);
  SetKeyboardState(state);
}

// The controller's events (see handle_driver_command).
bool handle_controller_command(const std::vector<std::wstring>& fields) {
  // An unknown parent answers false, so the caller goes on to look for a view with that parent.
  FakeController* controller = controller_in(fields[1]);
  if (controller == nullptr) return false;
  const std::wstring& event = fields[2];
  if (event == L"AcceleratorKeyPressed" && fields.size() == 6) {
    // The modifiers are down only while the handlers run and are released right after, so a later
    // GetKeyState sees them up.
    set_modifiers(fields[5]);
    auto args = make_object(new FakeAcceleratorKeyPressedArgs(
        static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(_wtoi(fields[3].c_str())), wcstoul(fields[4].c_str(), nullptr, 0)));
    for (auto& handler :
         controller->events().handlers<ICoreWebView2AcceleratorKeyPressedEventHandler>(L"AcceleratorKeyPressed"))
      handler->Invoke(controller, args.get());
    set_modifiers(L"");
    log_call(L"answer", {L"AcceleratorKeyPressed", number(args->handled() ? 1 : 0)});
    return true;
  }
  if (event == L"ZoomFactorChanged" && fields.size() == 4) {
    // The factor changes without put_ZoomFactor, so nothing is logged or posted for it. The
    // handlers run at once, and the factor is read back afterwards, so any put_ZoomFactor a
    // handler made shows in the answer. A put that changed the value also raises the event again
    // later.
    controller->zoom_by_user(_wtof(fields[3].c_str()));
    controller->raise_zoom_changed();
    double zoom = 0;
    controller->get_ZoomFactor(&zoom);
    wchar_t value[32];
    swprintf(value, 32, L"%g", zoom);
    log_call(L"answer", {L"ZoomFactorChanged", value});
    return true;
  }
  return false;
}

// Splits a driver command at its TABs; in the fields \\, \t, \n and \r stand
// for a backslash, TAB, line feed and carriage return (as in the log).
std::vector<std::wstring> fields_of(std::wstring_view command) {
  // Starts with one field, so even an empty command gives one empty field. Two TABs in a row give
  // an empty field between them. For raise<TAB>0x1A<TAB>X<TAB>a\tb the fields are raise, 0x1A, X
  // and a<TAB>b.
  std::vector<std::wstring> fields(1);
  for (size_t i = 0; i < command.size(); ++i) {
    const wchar_t c = command[i];
    if (c == L'\t') {
      fields.emplace_back();
    } else if (c == L'\\' && i + 1 < command.size()) {
      const wchar_t next = command[++i];
      // An unknown escape keeps the character after the backslash, so \x gives x. A backslash at
      // the very end is kept as it is.
      fields.back() += next == L't' ? L'\t' : next == L'n' ? L'\n' : next == L'r' ? L'\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Matches against the parent the view was created with, which put_ParentWindow never changes.
FakeWebView* view_in(std::wstring_view parent_text) {
  for (FakeWebView* view : live_views) {
    if (window_text(view->parent()) == parent_text) return view;
  }
  return nullptr;
}

// A command from a test driver (WM_COPYDATA to the stand-in's window), UTF-8,
// fields separated by TABs and escaped as the log's fields are. Each command is logged as "driver" and its text.
// Understood (the answer TRUE; anything else FALSE):
//   raise <parent> WebMessageReceived <source> <json> [<string>]
//     TryGetWebMessageAsString fails with E_INVALIDARG without <string>
//   raise <parent> NavigationStarting <uri> <user-initiated 0|1> <redirected 0|1>
//     then logs "answer" "NavigationStarting" <cancel 0|1> (put_Cancel is logged too)
//   raise <parent> WebResourceRequested <uri> <method> <headers> <body> [<source kind>]
//     <headers>: "Name: value" lines joined by LF (escaped \n), may be empty;
//     an empty <body> is no body (get_Content gives null); <source kind>:
//     the COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS number that
//     get_RequestedSourceKind gives (1, a document, when absent). Then logs
//     "answer" "WebResourceRequested" and either "none" (no response set) or
//     <status> <reason> <headers as "Name: value" lines joined by LF> <body>;
//     or "deferred" when a deferral was taken and is not completed yet, and
//     the answer as above once the last deferral is completed
//   raise <parent> FrameWebMessageReceived <source> <json> [<string>]
//     a message posted in a frame: raises nothing on the view (only frame
//     objects taken through FrameCreated would get it) and logs "answer"
//     "FrameWebMessageReceived" <the number of FrameCreated handlers>
//   raise <parent> ContentLoading <is-error-page 0|1>
//   raise <parent> NavigationCompleted <is-success 0|1> <COREWEBVIEW2_WEB_ERROR_STATUS number>
//   raise <parent> PermissionRequested <uri> <COREWEBVIEW2_PERMISSION_KIND number>
//     then logs "answer" "PermissionRequested" <state number> (put_State is logged too)
//   raise <parent> AcceleratorKeyPressed <COREWEBVIEW2_KEY_EVENT_KIND number> <virtual key> <modifiers>
//     <modifiers>: "none" or any of ctrl, shift, alt joined by "+"; they are
//     down in the thread's keyboard state (GetKeyState) while the handlers
//     run. Then logs "answer" "AcceleratorKeyPressed" <handled 0|1>
//     (put_Handled is logged too)
//   raise <parent> ZoomFactorChanged <factor>
//     the zoom factor becomes <factor> (as by the user's Ctrl+wheel), then
//     the handlers run; then logs "answer" "ZoomFactorChanged" <the factor
//     after them>. put_ZoomFactor is logged, and raises ZoomFactorChanged
//     later when it changes the factor
//   raise <parent> NewWindowRequested <uri> [<width> <height>]
//     the window features have a size only when one is given; then logs
//     "answer" "NewWindowRequested" <handled 0|1> <"view" when a new window
//     was set, else "null">; put_Handled, put_NewWindow, GetDeferral and the
//     deferral's Complete are logged as they are called. When the program
//     took a deferral the answer is logged once it is complete, as the
//     engine reads it then. A new window set is logged as "NewWindow" with
//     its parent window, that window's class and "fresh" (nothing loaded
//     into it before) or "navigated", or as "NewWindow" "foreign" when it is
//     no view of the stand-in's; the view then shows the address.
//   raise <parent> FrameNavigationStarting <uri> <user-initiated 0|1> <redirected 0|1>
//     a frame's navigation; then logs "answer" "FrameNavigationStarting" <cancel 0|1>
//   raise <parent> DocumentTitleChanged <title>
//     the document's title becomes <title> (get_DocumentTitle), then the
//     event is raised
//   raise <parent> WindowCloseRequested
//     the page called window.close()
//   raise <parent> ContextMenuRequested <menu>
//     <menu>: entries separated by spaces, "|" a separator, "name" a command,
//     "name(<menu>)" a submenu; then logs "answer" "ContextMenuRequested"
//     <what is left, written the same way> <handled 0|1>
//   raise <parent> DownloadStarting <uri> <suggested result file path>
//     then logs "answer" "DownloadStarting" <the download's number, from 1>
//     <ResultFilePath> <handled 0|1> <cancel 0|1> (put_ResultFilePath,
//     put_Handled and put_Cancel are logged too)
//   raise <parent> DownloadStateChanged <number> <COREWEBVIEW2_DOWNLOAD_STATE number>
//     completed (2) first writes "downloaded by the stand-in" and a line
//     end to the download's ResultFilePath, as the engine would; then the
//     StateChanged handlers run and "answer" "DownloadStateChanged"
//     <number> <state> is logged
// <parent> is the view's parent window as 0x<hex> (upper case), as the log
// writes it.
// ------------------------------------------------ frames, new windows and titles

// FrameNavigationStarting and DocumentTitleChanged (see the commands above).
bool raise_navigation_event(FakeWebView* view, const std::wstring& event, const std::vector<std::wstring>& fields) {
  // Uses its own slot, so only handlers added with add_FrameNavigationStarting run, never those
  // for the main frame's NavigationStarting.
  if (event == L"FrameNavigationStarting" && fields.size() == 6) {
    auto args = make_object(new FakeNavigationStartingArgs(fields[3], fields[4] == L"1", fields[5] == L"1"));
    for (auto& handler :
         view->events().handlers<ICoreWebView2NavigationStartingEventHandler>(L"FrameNavigationStarting"))
      handler->Invoke(view, args.get());
    log_call(L"answer", {L"FrameNavigationStarting", number(args->cancel() ? 1 : 0)});
    return true;
  }
  if (event == L"DocumentTitleChanged" && fields.size() == 4) {
    // The title is stored before the handlers run, so get_DocumentTitle inside a handler already
    // answers the new title.
    view->set_title(fields[3]);
    for (auto& handler :
         view->events().handlers<ICoreWebView2DocumentTitleChangedEventHandler>(L"DocumentTitleChanged"))
      handler->Invoke(view, nullptr);
    return true;
  }
  // This event logs no answer; the test sees only what the program does in response.
  if (event == L"WindowCloseRequested" && fields.size() == 3) {
    for (auto& handler :
         view->events().handlers<ICoreWebView2WindowCloseRequestedEventHandler>(L"WindowCloseRequested"))
      handler->Invoke(view, nullptr);
    return true;
  }
  return false;
}

bool handle_driver_command(std::string_view command) {
  // UTF-8 never takes fewer bytes than UTF-16 takes code units, so a buffer as long as the byte
  // count is large enough; the resize trims it to what was converted.
  std::wstring wide(command.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  // The command is logged before it is checked, so even a refused command appears in the log.
  log_call(L"driver", {wide});
  const std::vector<std::wstring> fields = fields_of(wide);
  // A command needs at least "raise", a parent and an event. Anything else answers FALSE to the
  // driver.
  if (fields.size() < 3 || fields[0] != L"raise") return false;
  // Controller events are tried first. A parent that names no controller, or an event the
  // controller does not raise, falls through to the view.
  if (handle_controller_command(fields)) return true;
  FakeWebView* view = view_in(fields[1]);
  if (view == nullptr) return false;
  const std::wstring& event = fields[2];
  // Five fields mean no string part, six mean one. No answer is logged for this event.
  if (event == L"WebMessageReceived" && (fields.size() == 5 || fields.size() == 6)) {
    auto args = make_object(new FakeWebMessageReceivedArgs(fields[3], fields[4], fields.size() == 6,
                                                           fields.size() == 6 ? fields[5] : std::wstring()));
    for (auto& handler : view->events().handlers<ICoreWebView2WebMessageReceivedEventHandler>(L"WebMessageReceived"))
      handler->Invoke(view, args.get());
    return true;
  }
  if (event == L"NavigationStarting" && fields.size() == 6) {
    auto args = make_object(new FakeNavigationStartingArgs(fields[3], fields[4] == L"1", fields[5] == L"1"));
    for (auto& handler : view->events().handlers<ICoreWebView2NavigationStartingEventHandler>(L"NavigationStarting"))
      handler->Invoke(view, args.get());
    log_call(L"answer", {L"NavigationStarting", number(args->cancel() ? 1 : 0)});
    return true;
  }
  if (event == L"WebResourceRequested" && (fields.size() == 7 || fields.size() == 8)) {
    // Without an eighth field the source kind is a document. A given number is used without a
    // check.
    const auto kind = static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(
        fields.size() == 8 ? _wtoi(fields[7].c_str()) : static_cast<int>(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT));
    auto args = make_object(new FakeWebResourceRequestedArgs(
        make_object(new FakeWebResourceRequest(fields[3], fields[4], parse_headers(fields[5]), fields[6])), kind));
    for (auto& handler :
         view->events().handlers<ICoreWebView2WebResourceRequestedEventHandler>(L"WebResourceRequested"))
      handler->Invoke(view, args.get());
    // When a deferral is still open, only "deferred" is logged now; the real answer follows when
    // the last deferral completes.
    if (args->deferred())
      log_call(L"answer", {L"WebResourceRequested", L"deferred"});
    else
      args->log_answer();
    return true;
  }
  if (event == L"FrameWebMessageReceived" && (fields.size() == 5 || fields.size() == 6)) {
    // A frame's message reaches only the frame's own object, which exists
    // for the program only through FrameCreated: the view's handlers never
    // see it.
    const size_t frame_handlers = view->events().handlers<IUnknown>(L"FrameCreated").size();
    log_call(L"answer", {L"FrameWebMessageReceived", number(static_cast<long long>(frame_handlers))});
    return true;
  }
  if (event == L"ContentLoading" && fields.size() == 4) {
    auto args = make_object(new FakeContentLoadingArgs(fields[3] == L"1"));
    for (auto& handler : view->events().handlers<ICoreWebView2ContentLoadingEventHandler>(L"ContentLoading"))
      handler->Invoke(view, args.get());
    return true;
  }
  if (event == L"NavigationCompleted" && fields.size() == 5) {
    auto args = make_object(new FakeNavigationCompletedArgs(fields[3] == L"1", _wtoi(fields[4].c_str())));
    for (auto& handler : view->events().handlers<ICoreWebView2NavigationCompletedEventHandler>(L"NavigationCompleted"))
      handler->Invoke(view, args.get());
    return true;
  }
  if (event == L"PermissionRequested" && fields.size() == 5) {
    auto args = make_object(new FakePermissionRequestedArgs(fields[3], _wtoi(fields[4].c_str())));
    for (auto& handler : view->events().handlers<ICoreWebView2PermissionRequestedEventHandler>(L"PermissionRequested"))
      handler->Invoke(view, args.get());
    log_call(L"answer", {L"PermissionRequested", number(args->state())});
    return true;
  }
  // Context menus and downloads are tried before new windows. A command none of them takes goes on
  // to the remaining events.
  if (raise_menu_or_download(view, fields)) return true;
  if (event == L"NewWindowRequested" && (fields.size() == 4 || fields.size() == 6)) {
    const bool has_size = fields.size() == 6;
    auto args = make_object(new FakeNewWindowRequestedArgs(
        fields[3], has_size, has_size ? _wtoi(fields[4].c_str()) : 0, has_size ? _wtoi(fields[5].c_str()) : 0));
    for (auto& handler : view->events().handlers<ICoreWebView2NewWindowRequestedEventHandler>(L"NewWindowRequested"))
      handler->Invoke(view, args.get());
    // Without a deferral the answer is logged, and any new window loaded, right after the handlers
    // return.
    if (!args->deferred()) args->answer();
    return true;
  }
  // Events no branch took end here, and anything raise_navigation_event does not know answers
  // FALSE to the driver.
  return raise_navigation_event(view, event, fields);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  (void)browserExecutableFolder;
  (void)environmentOptions;
  // Only the user data folder is logged; the browser folder and the options are ignored.
  log_call(L"CreateCoreWebView2EnvironmentWithOptions", {text(userDataFolder)});
  if (environmentCreatedHandler == nullptr) return E_POINTER;
  // The failure is chosen now, from the variable's value at this call, but it is delivered later
  // through the handler.
  const HRESULT result = failing(L"environment") ? E_ACCESSDENIED : S_OK;
  answer_later([handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(
                    environmentCreatedHandler),
                result] {
    if (FAILED(result)) {
      handler->Invoke(result, nullptr);
      return;
    }
    // The environment is made when the answer runs, on the calling thread. The local reference is
    // released after Invoke, so the handler must AddRef to keep it.
    ComPtr<FakeEnvironment> environment = make_object(new FakeEnvironment);
    handler->Invoke(S_OK, environment.get());
  });
  // Answers S_OK even when the environment will fail; the failure reaches the program only through
  // the handler, as with the real loader's asynchronous answer.
  return S_OK;
}
