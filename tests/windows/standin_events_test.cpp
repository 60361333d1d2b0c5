// The stand-in engine's events, raised on a test driver's word: handlers
// registered through the declared WebView2 interfaces receive each event
// with the arguments the command gave, and the program's answers are logged.
// The stand-in loader is taken directly (no engine boundary), the way the
// web layer will register its handlers.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/com.h"
#include "platform/windows/webview2/all.h"

namespace hl::platform::windows_backend {
namespace {

using namespace webview2;
using Line = std::vector<std::string>;

std::wstring temp_folder() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return folder;
}

// Reverses the escaping that drive applies and that the log's fields carry. A backslash followed
// by t, n or r becomes TAB, newline or CR; followed by any other character it yields that
// character, so two backslashes give one. A lone backslash at the very end is kept as it is.
// Example: the field a, backslash, t, b comes back as a, TAB, b.
std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// Converts a null-terminated wide string to UTF-8. A null pointer comes back as "(null)", so a
// getter that left its output empty still yields a field the tests can compare.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  // With length -1 the measuring call counts the terminating null, so the string is sized one
  // less. A failed measurement (0) leaves it empty.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Takes a string the engine hands out, freeing it.
std::string taken(LPWSTR text) {
  std::string out = utf8(text);
  // The text is converted before its buffer is released. CoTaskMemFree accepts null, so a getter
  // that wrote nothing also passes through here.
  CoTaskMemFree(text);
  return out;
}

// The parent only needs some window procedure; every message gets default handling.
LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// A view of the stand-in in a message-only parent, and the stand-in's log.
class StandInEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t name[MAX_PATH];
    // With 0 as the unique number, GetTempFileNameW creates an empty file under a unique name.
    // Deleting it at once keeps the name but leaves no file, so calls sees only what this test
    // causes to be logged.
    GetTempFileNameW(temp_folder().c_str(), L"hle", 0, name);
    log_path_ = name;
    DeleteFileW(log_path_.c_str());
    SetEnvironmentVariableW(L"HL_STANDIN_LOG", log_path_.c_str());
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = parent_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"standin-events-parent";
    // The result is not checked: from the second test on, the class already exists with the same
    // name and procedure, which is all CreateWindowExW below needs.
    RegisterClassExW(&window_class);
    // wine makes the first window of a process only once its desktop
    // process answers, which a loaded machine may delay past one attempt.
    for (int attempt = 0; attempt < 50 && parent_ == nullptr; ++attempt) {
      // Up to 50 attempts with 100 ms between them, about five seconds in all, before the
      // assertion gives up.
      if (attempt > 0) Sleep(100);
      parent_ = CreateWindowExW(0, L"standin-events-parent", L"parent", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    }
    ASSERT_NE(parent_, nullptr);

    // Found by the usual DLL search. It is never freed here, so the resource-request test finds it
    // again with GetModuleHandleW.
    const HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
    ASSERT_NE(loader, nullptr);
    // The double cast goes through void* to turn the FARPROC into the typed creation function.
    const auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
        reinterpret_cast<void*>(GetProcAddress(loader, kCreateEnvironmentExport)));
    ASSERT_NE(create, nullptr);
    ComPtr<ICoreWebView2Environment> environment;
    // Null browser folder and null options, with a fixed user data folder. S_OK only means the
    // request was taken; the environment arrives in the completion handler.
    ASSERT_EQ(create(nullptr, L"C:\\profile", nullptr,
                     make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                         [&](HRESULT, ICoreWebView2Environment* made) {
                           environment = ComPtr<ICoreWebView2Environment>::share(made);
                           return S_OK;
                         })
                         .get()),
              S_OK);
    // The completion may come later through the message loop, so messages are pumped until the
    // handler has stored the environment. The assertion after it catches a pump that gave up.
    pump_until([&] { return static_cast<bool>(environment); });
    ASSERT_TRUE(environment);
    ASSERT_EQ(environment->CreateCoreWebView2Controller(
                  parent_, make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [&](HRESULT, ICoreWebView2Controller* made) {
                                 controller_ = ComPtr<ICoreWebView2Controller>::share(made);
                                 return S_OK;
                               })
                               .get()),
              S_OK);
    pump_until([&] { return static_cast<bool>(controller_); });
    ASSERT_TRUE(controller_);
    ASSERT_EQ(controller_->get_CoreWebView2(view_.put()), S_OK);
    standin_ = FindWindowExW(HWND_MESSAGE, nullptr, L"HarrowlightWebView2StandIn", nullptr);
    ASSERT_NE(standin_, nullptr);
  }
  // The view is released and the controller closed before the parent is destroyed. The variable is
  // cleared and the log deleted so the next test starts without either.
  void TearDown() override {
    view_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    if (parent_ != nullptr) DestroyWindow(parent_);
    SetEnvironmentVariableW(L"HL_STANDIN_LOG", nullptr);
    DeleteFileW(log_path_.c_str());
  }

  template <class Done>
  static void pump_until(Done done) {
    // At most 10,000 rounds; an idle round waits up to 10 ms for new input, so idle waiting is
    // bounded at roughly 100 seconds. It never fails by itself: each caller asserts on the state
    // afterwards.
    for (int round = 0; round < 10'000 && !done(); ++round) {
      MSG message;
      if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Sends `fields` (escaped, joined by TABs) to the stand-in; its answer.
  bool drive(const std::vector<std::string>& fields) {
    // Each field is escaped so that backslash, TAB, newline and CR can't be mistaken for the TAB
    // separator or a line break, and fields are joined by single TABs. Example: the field 안녕, TAB,
    // backslash goes out as 안녕\t\\.
    std::string command;
    for (const std::string& field : fields) {
      if (!command.empty()) command += '\t';
      for (char c : field) {
        command += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
      }
    }
    COPYDATASTRUCT data{0x484C5354, static_cast<DWORD>(command.size()), command.data()};
    return SendMessageW(standin_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != FALSE;
  }
  std::string parent_text() const {
    char text[32];
    // Commands name the view by its parent window, written as 0x and the handle in uppercase hex.
    // A handle matching no view, such as 0x1 in the first test, makes the command fail.
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(parent_)));
    return text;
  }

  std::vector<Line> calls(const std::string& method) const {
    std::vector<Line> found;
    // Re-reads the whole log on every call, splits each line on TABs and unescapes each field. It
    // keeps, in log order, the lines whose first field is the given name; a missing log gives an
    // empty list.
    std::ifstream file(log_path_.c_str(), std::ios::binary);
    std::string text;
    while (std::getline(file, text)) {
      Line fields;
      std::stringstream split(text);
      std::string field;
      while (std::getline(split, field, '\t')) fields.push_back(unescape(field));
      if (!fields.empty() && fields[0] == method) found.push_back(fields);
    }
    return found;
  }

  std::wstring log_path_;
  // The message-only parent that the controller was created in; parent_text formats this handle to
  // address the view.
  HWND parent_ = nullptr;
  HWND standin_ = nullptr;
  // Closed in TearDown before the parent window goes.
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
};

TEST_F(StandInEvents, WebMessageArrivesWithItsSourceAsJsonAndAsString) {
  std::vector<Line> seen;
  EventRegistrationToken token{};
  ASSERT_EQ(view_->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                              [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                                EXPECT_EQ(sender, view_.get());
                                                // The third entry is what TryGetWebMessageAsString
                                                // gave, or "not a string" when it failed.
                                                LPWSTR source = nullptr, json = nullptr, string = nullptr;
                                                args->get_Source(&source);
                                                args->get_WebMessageAsJson(&json);
                                                const HRESULT as_string = args->TryGetWebMessageAsString(&string);
                                                seen.push_back({taken(source), taken(json),
                                                                SUCCEEDED(as_string) ? taken(string) : "not a string"});
                                                return S_OK;
                                              })
                                              .get(),
                                          &token),
            S_OK);
  const std::string source = "https://console.harrowlight.cloud/시작";
  // The message field is JSON text, here a JSON string, and the optional last field is the string
  // form. The second raise has no such field, so its message has no string form. The TAB and
  // backslash inside both fields survive drive's escaping.
  EXPECT_TRUE(drive({"raise", parent_text(), "WebMessageReceived", source, "\"안녕\\t\"", "안녕\t\\"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "WebMessageReceived", source, "{\"kind\":\"ready\"}"}));
  EXPECT_EQ(seen, (std::vector<Line>{{source, "\"안녕\\t\"", "안녕\t\\"}, {source, "{\"kind\":\"ready\"}", "not a string"}}));

  // Not for this view, or not understood: nothing is raised.
  EXPECT_FALSE(drive({"raise", "0x1", "WebMessageReceived", source, "1"}));
  // A raise with too few fields, here no message, is rejected.
  EXPECT_FALSE(drive({"raise", parent_text(), "WebMessageReceived", source}));
  ASSERT_EQ(view_->remove_WebMessageReceived(token), S_OK);
  // After removal the raise is still accepted, but the removed handler isn't called, so seen keeps
  // its two entries.
  EXPECT_TRUE(drive({"raise", parent_text(), "WebMessageReceived", source, "2"}));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(StandInEvents, NavigationStartingCarriesItsArgumentsAndTheCancelIsLogged) {
  std::vector<Line> seen;
  EventRegistrationToken token{};
  ASSERT_EQ(view_->add_NavigationStarting(
                make_handler<ICoreWebView2NavigationStartingEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      LPWSTR uri = nullptr;
                      BOOL user = FALSE, redirected = FALSE;
                      args->get_Uri(&uri);
                      args->get_IsUserInitiated(&user);
                      args->get_IsRedirected(&redirected);
                      std::string text = taken(uri);
                      seen.push_back({text, user ? "user" : "script", redirected ? "redirected" : "direct"});
                      if (text.find("blocked") != std::string::npos) args->put_Cancel(TRUE);
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  // Fields after the event name: URI, user-initiated flag, redirected flag. Only the second URI
  // contains "blocked", so only that call sets Cancel.
  EXPECT_TRUE(drive({"raise", parent_text(), "NavigationStarting", "https://example.com/a", "1", "0"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "NavigationStarting", "https://example.com/blocked", "0", "1"}));
  EXPECT_EQ(seen, (std::vector<Line>{{"https://example.com/a", "user", "direct"},
                                     {"https://example.com/blocked", "script", "redirected"}}));
  // One put_Cancel is logged. Each raise logs one answer with the final Cancel value: 0 for the
  // first navigation, 1 for the blocked one.
  EXPECT_EQ(calls("put_Cancel"), (std::vector<Line>{{"put_Cancel", "1"}}));
  EXPECT_EQ(calls("answer"),
            (std::vector<Line>{{"answer", "NavigationStarting", "0"}, {"answer", "NavigationStarting", "1"}}));
}

TEST_F(StandInEvents, LoadingAndCompletionCarryTheirArguments) {
  std::vector<std::string> seen;
  EventRegistrationToken token{};
  ASSERT_EQ(view_->add_ContentLoading(make_handler<ICoreWebView2ContentLoadingEventHandler>(
                                          [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                            BOOL error_page = FALSE;
                                            args->get_IsErrorPage(&error_page);
                                            seen.push_back(error_page ? "loading error page" : "loading");
                                            return S_OK;
                                          })
                                          .get(),
                                      &token),
            S_OK);
  ASSERT_EQ(view_->add_NavigationCompleted(
                make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                      BOOL success = FALSE;
                      COREWEBVIEW2_WEB_ERROR_STATUS status{};
                      args->get_IsSuccess(&success);
                      args->get_WebErrorStatus(&status);
                      seen.push_back((success ? "completed " : "failed ") + std::to_string(status));
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  // ContentLoading takes the error-page flag. NavigationCompleted takes the success flag and the
  // web error status, which the handler prints as a number, so "0", "13" yields "failed 13".
  // Raises and handler calls keep the same order.
  EXPECT_TRUE(drive({"raise", parent_text(), "ContentLoading", "0"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "NavigationCompleted", "1", "0"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "ContentLoading", "1"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "NavigationCompleted", "0", "13"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"loading", "completed 0", "loading error page", "failed 13"}));
}

TEST_F(StandInEvents, PermissionAndNewWindowAnswersAreLogged) {
  EventRegistrationToken token{};
  std::vector<Line> seen;
  ASSERT_EQ(view_->add_PermissionRequested(
                make_handler<ICoreWebView2PermissionRequestedEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                      LPWSTR uri = nullptr;
                      COREWEBVIEW2_PERMISSION_KIND kind{};
                      args->get_Uri(&uri);
                      args->get_PermissionKind(&kind);
                      seen.push_back({taken(uri), std::to_string(kind)});
                      // The expected logs below show that only the first request takes this
                      // branch. One put_State is logged, and the answers read 1 for that request
                      // and 0 for the other.
                      if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
                        args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  ASSERT_EQ(view_->add_NewWindowRequested(
                make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                      LPWSTR uri = nullptr;
                      args->get_Uri(&uri);
                      ComPtr<ICoreWebView2WindowFeatures> features;
                      args->get_WindowFeatures(features.put());
                      BOOL has_size = FALSE;
                      UINT32 width = 0, height = 0;
                      // Without size fields in the raise (the "elsewhere" request) HasSize is
                      // false and the entry reads "any"; with "480", "640" it reads 480x640.
                      features->get_HasSize(&has_size);
                      features->get_Width(&width);
                      features->get_Height(&height);
                      const std::string text = taken(uri);
                      seen.push_back({text, has_size ? std::to_string(width) + "x" + std::to_string(height) : "any"});
                      // A popup is answered with this same view under a deferral that is completed
                      // before the handler returns; any other URI is marked handled. The answers
                      // logged are "1", "null" for the handled request and "0", "view" for the
                      // popup.
                      if (text.find("popup") != std::string::npos) {
                        ComPtr<ICoreWebView2Deferral> deferral;
                        args->GetDeferral(deferral.put());
                        args->put_NewWindow(view_.get());
                        deferral->Complete();
                      } else {
                        args->put_Handled(TRUE);
                      }
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  EXPECT_TRUE(drive({"raise", parent_text(), "PermissionRequested", "https://a.example/", "4"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "PermissionRequested", "https://a.example/", "2"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "NewWindowRequested", "https://b.example/elsewhere"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "NewWindowRequested", "https://b.example/popup", "480", "640"}));
  EXPECT_EQ(seen, (std::vector<Line>{{"https://a.example/", "4"},
                                     {"https://a.example/", "2"},
                                     {"https://b.example/elsewhere", "any"},
                                     {"https://b.example/popup", "480x640"}}));
  EXPECT_EQ(calls("put_State"), (std::vector<Line>{{"put_State", "1"}}));
  EXPECT_EQ(calls("answer"), (std::vector<Line>{{"answer", "PermissionRequested", "1"},
                                                {"answer", "PermissionRequested", "0"},
                                                {"answer", "NewWindowRequested", "1", "null"},
                                                {"answer", "NewWindowRequested", "0", "view"}}));
  EXPECT_EQ(calls("put_Handled"), (std::vector<Line>{{"put_Handled", "1"}}));
  // Each deferral call is logged with the name of the event it belongs to.
  EXPECT_EQ(calls("GetDeferral"), (std::vector<Line>{{"GetDeferral", "NewWindowRequested"}}));
  EXPECT_EQ(calls("put_NewWindow"), (std::vector<Line>{{"put_NewWindow", "view"}}));
  EXPECT_EQ(calls("Complete"), (std::vector<Line>{{"Complete", "NewWindowRequested"}}));
}

TEST_F(StandInEvents, FramesTitlesAndADeferredNewWindow) {
  EventRegistrationToken token{};
  std::vector<Line> seen;
  ASSERT_EQ(view_->add_FrameNavigationStarting(
                make_handler<ICoreWebView2NavigationStartingEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      LPWSTR uri = nullptr;
                      args->get_Uri(&uri);
                      seen.push_back({"frame", taken(uri)});
                      // Every frame navigation is cancelled, so the single answer logged for it is
                      // 1.
                      args->put_Cancel(TRUE);
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  ASSERT_EQ(view_->add_DocumentTitleChanged(make_handler<ICoreWebView2DocumentTitleChangedEventHandler>(
                                                [&](ICoreWebView2* sender, IUnknown*) {
                                                  LPWSTR title = nullptr;
                                                  // The title is read from the sender, not from the
                                                  // event's arguments; the TAB in it survives the
                                                  // escaping on both sides.
                                                  sender->get_DocumentTitle(&title);
                                                  seen.push_back({"title", taken(title)});
                                                  return S_OK;
                                                })
                                                .get(),
                                            &token),
            S_OK);
  // The new window is given after the handler has returned, under the
  // deferral: the answer is the one at completion.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> held;
  ComPtr<ICoreWebView2Deferral> deferral;
  ASSERT_EQ(view_->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                              [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                // The handler returns without answering and keeps
                                                // both the arguments and the deferral, so the answer
                                                // can be given afterwards.
                                                held = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
                                                args->GetDeferral(deferral.put());
                                                return S_OK;
                                              })
                                              .get(),
                                          &token),
            S_OK);
  EXPECT_TRUE(drive({"raise", parent_text(), "FrameNavigationStarting", "https://b.example/frame", "0", "0"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "DocumentTitleChanged", "결제\t창"}));
  EXPECT_TRUE(drive({"raise", parent_text(), "NewWindowRequested", "https://b.example/popup", "480", "640"}));
  EXPECT_EQ(seen, (std::vector<Line>{{"frame", "https://b.example/frame"}, {"title", "결제\t창"}}));
  // After the three raises only the frame navigation has an answer; the new-window request is
  // still waiting on its deferral.
  EXPECT_EQ(calls("answer"), (std::vector<Line>{{"answer", "FrameNavigationStarting", "1"}}));
  ASSERT_TRUE(held && deferral);
  ASSERT_EQ(held->put_NewWindow(view_.get()), S_OK);
  // Setting the new window after the handler returned logs nothing yet; the count stays at one
  // until Complete.
  EXPECT_EQ(calls("answer").size(), 1u);
  deferral->Complete();
  EXPECT_EQ(calls("answer").back(), (Line{"answer", "NewWindowRequested", "0", "view"}));
  EXPECT_EQ(calls("NewWindow"), (std::vector<Line>{{"NewWindow", parent_text(), "standin-events-parent", "fresh"}}));
  LPWSTR source = nullptr;
  view_->get_Source(&source);
  EXPECT_EQ(taken(source), "https://b.example/popup");
}

// The later versions the web layer asks for: the context menu as a
// collection the handler edits, and a download whose result file the
// handler chooses and whose end it hears.
TEST_F(StandInEvents, ContextMenuAndDownloadsComeThroughTheLaterVersions) {
  ComPtr<ICoreWebView2_11> view11;
  ComPtr<ICoreWebView2_4> view4;
  // The base interface lacks these events, so both QueryInterface calls must succeed on the same
  // view.
  ASSERT_EQ(view_->QueryInterface(iid<ICoreWebView2_11>, reinterpret_cast<void**>(view11.put())), S_OK);
  ASSERT_EQ(view_->QueryInterface(iid<ICoreWebView2_4>, reinterpret_cast<void**>(view4.put())), S_OK);

  std::vector<Line> menus;
  EventRegistrationToken token{};
  ASSERT_EQ(view11->add_ContextMenuRequested(
                make_handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                      // Names and kinds as given; then the first entry of the menu and of its
                      // first submenu go.
                      ComPtr<ICoreWebView2ContextMenuItemCollection> items;
                      args->get_MenuItems(items.put());
                      UINT32 count = 0;
                      items->get_Count(&count);
                      Line seen;
                      ComPtr<ICoreWebView2ContextMenuItemCollection> first_submenu;
                      // Every item is recorded as name:kind, and only the first submenu found is
                      // kept for editing.
                      for (UINT32 i = 0; i < count; ++i) {
                        ComPtr<ICoreWebView2ContextMenuItem> item;
                        items->GetValueAtIndex(i, item.put());
                        LPWSTR name = nullptr;
                        item->get_Name(&name);
                        COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
                        item->get_Kind(&kind);
                        seen.push_back(taken(name) + ":" + std::to_string(kind));
                        if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU && !first_submenu)
                          item->get_Children(first_submenu.put());
                      }
                      menus.push_back(seen);
                      // Removing index 0 of the top menu and of the first submenu turns "back |
                      // spellCheck(one two) saveAs" into "| spellCheck(two) saveAs", which the
                      // answer below logs.
                      items->RemoveValueAtIndex(0);
                      if (first_submenu) first_submenu->RemoveValueAtIndex(0);
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  // Items are separated by spaces. The expectation shows "|" arriving as an item named separator,
  // and spellCheck as kind 4, whose children the handler edits.
  EXPECT_TRUE(drive({"raise", parent_text(), "ContextMenuRequested", "back | spellCheck(one two) saveAs"}));
  EXPECT_EQ(menus, (std::vector<Line>{{"back:0", "separator:3", "spellCheck:4", "saveAs:0"}}));

  const std::wstring file = temp_folder() + L"standin-download.bin";
  // Removed first so the content check below reads only what is written for this download.
  DeleteFileW(file.c_str());
  std::vector<std::string> states;
  // Keeps a reference to each state handler for the rest of the test, beyond the DownloadStarting
  // handler that made it.
  std::vector<ComPtr<ICoreWebView2StateChangedEventHandler>> ends;
  ASSERT_EQ(view4->add_DownloadStarting(
                make_handler<ICoreWebView2DownloadStartingEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                      LPWSTR suggested = nullptr;
                      // The suggested path is the one the raise gave. The handler replaces it with
                      // file, which is then logged and written.
                      args->get_ResultFilePath(&suggested);
                      states.push_back("suggested " + taken(suggested));
                      args->put_ResultFilePath(file.c_str());
                      ComPtr<ICoreWebView2DownloadOperation> operation;
                      args->get_DownloadOperation(operation.put());
                      LPWSTR uri = nullptr;
                      operation->get_Uri(&uri);
                      states.push_back("uri " + taken(uri));
                      ends.push_back(make_handler<ICoreWebView2StateChangedEventHandler>(
                          [&](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                            COREWEBVIEW2_DOWNLOAD_STATE state{};
                            sender->get_State(&state);
                            states.push_back("state " + std::to_string(state));
                            return S_OK;
                          }));
                      EventRegistrationToken ended{};
                      operation->add_StateChanged(ends.back().get(), &ended);
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  EXPECT_TRUE(drive({"raise", parent_text(), "DownloadStarting", "https://d.example/f.bin", "C:\\x\\f.bin"}));
  // The first field picks the download by its ordinal, and only one has started, so "2" is
  // refused. "1", "2" reaches the state handler with state 2.
  EXPECT_FALSE(drive({"raise", parent_text(), "DownloadStateChanged", "2", "2"}));  // no second download
  EXPECT_TRUE(drive({"raise", parent_text(), "DownloadStateChanged", "1", "2"}));
  EXPECT_EQ(states, (std::vector<std::string>{"suggested C:\\x\\f.bin", "uri https://d.example/f.bin", "state 2"}));
  std::ifstream written(file.c_str(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "downloaded by the stand-in\n");
  written.close();
  DeleteFileW(file.c_str());

  // The log holds the path in UTF-8, so the wide path is converted before comparing.
  const std::string path = utf8(file.c_str());
  EXPECT_EQ(calls("put_ResultFilePath"), (std::vector<Line>{{"put_ResultFilePath", path}}));
  EXPECT_EQ(calls("answer"),
            (std::vector<Line>{{"answer", "ContextMenuRequested", "| spellCheck(two) saveAs", "0"},
                               {"answer", "DownloadStarting", "1", path, "0", "0"},
                               {"answer", "DownloadStateChanged", "1", "2"}}));
}

// The whole of a stream as text (a request's body).
std::string body_text(IStream* stream) {
  // A null stream reads as "(no body)", which is what get_Content leaves for a request whose body
  // field is empty.
  if (stream == nullptr) return "(no body)";
  std::string bytes;
  char buffer[256];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  return bytes;
}

TEST_F(StandInEvents, WebResourceRequestCarriesItsPartsAndTheResponseIsLogged) {
  // The stand-in's view is only an ICoreWebView2: the environment comes from
  // the loader again for the responses.
  ComPtr<ICoreWebView2Environment> environment;
  // SetUp already loaded the loader, so GetModuleHandleW finds it without taking another
  // reference.
  const auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"WebView2Loader.dll"), kCreateEnvironmentExport)));
  ASSERT_NE(create, nullptr);
  // This time the user data folder is null. The return value is not checked; the assertion after
  // pumping is.
  create(nullptr, nullptr, nullptr,
         make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
             [&](HRESULT, ICoreWebView2Environment* made) {
               environment = ComPtr<ICoreWebView2Environment>::share(made);
               return S_OK;
             })
             .get());
  pump_until([&] { return static_cast<bool>(environment); });
  ASSERT_TRUE(environment);

  std::vector<Line> seen;
  EventRegistrationToken token{};
  ASSERT_EQ(view_->add_WebResourceRequested(
                make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                    [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                      ComPtr<ICoreWebView2WebResourceRequest> request;
                      args->get_Request(request.put());
                      LPWSTR uri = nullptr, method = nullptr, header = nullptr;
                      request->get_Uri(&uri);
                      request->get_Method(&method);
                      ComPtr<ICoreWebView2HttpRequestHeaders> headers;
                      request->get_Headers(headers.put());
                      // The lookup name is lower case while the command sends Content-Type; the
                      // expected "text/plain" shows the match ignores case. An empty header field
                      // makes GetHeader fail and the entry read "(none)".
                      const bool has_type = SUCCEEDED(headers->GetHeader(L"content-type", &header));
                      std::string all;
                      ComPtr<ICoreWebView2HttpHeadersCollectionIterator> each;
                      headers->GetIterator(each.put());
                      // The comma operator refreshes more before each test, and MoveNext advances.
                      // Each header is appended as name=value;, so no headers gives an empty
                      // string.
                      for (BOOL more = FALSE; each->get_HasCurrentHeader(&more), more; each->MoveNext(&more)) {
                        LPWSTR name = nullptr, value = nullptr;
                        each->GetCurrentHeader(&name, &value);
                        all += taken(name) + "=" + taken(value) + ";";
                      }
                      ComPtr<IStream> body;
                      request->get_Content(body.put());
                      const std::string uri_text = taken(uri);
                      seen.push_back({uri_text, taken(method), has_type ? taken(header) : "(none)", all,
                                      body_text(body.get())});
                      // Only URIs containing "answered" get a response. The plain request returns
                      // with none, which the log records as "none".
                      if (uri_text.find("answered") == std::string::npos) return S_OK;
                      ComPtr<IStream> content;
                      // TRUE lets the stream free its HGLOBAL when released.
                      CreateStreamOnHGlobal(nullptr, TRUE, content.put());
                      const std::string reply = "{\"ok\":\"네\"}";
                      ULONG written = 0;
                      content->Write(reply.data(), static_cast<ULONG>(reply.size()), &written);
                      ComPtr<ICoreWebView2WebResourceResponse> response;
                      // The headers are passed as one CRLF-separated string, and AppendHeader adds
                      // X-B after them. The answer logs all three joined by newlines, then the
                      // body.
                      EXPECT_EQ(environment->CreateWebResourceResponse(content.get(), 200, L"OK",
                                                                        L"Content-Type: application/json\r\nX-A: 1",
                                                                        response.put()),
                                S_OK);
                      ComPtr<ICoreWebView2HttpResponseHeaders> response_headers;
                      response->get_Headers(response_headers.put());
                      response_headers->AppendHeader(L"X-B", L"2");
                      args->put_Response(response.get());
                      return S_OK;
                    })
                    .get(),
                &token),
            S_OK);
  EXPECT_TRUE(drive({"raise", parent_text(), "WebResourceRequested", "https://c.example/plain", "GET", "", ""}));
  // Header lines are split at newlines and each at its first ": " only, so X-Long keeps the value
  // "a: b". The TAB in the body survives the escaping.
  EXPECT_TRUE(drive({"raise", parent_text(), "WebResourceRequested", "https://c.example/answered", "POST",
                     "Content-Type: text/plain\nX-Long: a: b", "본문\t1"}));
  EXPECT_EQ(seen, (std::vector<Line>{
                      {"https://c.example/plain", "GET", "(none)", "", "(no body)"},
                      {"https://c.example/answered", "POST", "text/plain", "Content-Type=text/plain;X-Long=a: b;",
                       "본문\t1"},
                  }));
  EXPECT_EQ(calls("answer"),
            (std::vector<Line>{{"answer", "WebResourceRequested", "none"},
                               {"answer", "WebResourceRequested", "200", "OK",
                                "Content-Type: application/json\nX-A: 1\nX-B: 2", "{\"ok\":\"네\"}"}}));
}

}  // namespace
}  // namespace hl::platform::windows_backend
