// The WebView2 engine boundary against the stand-in WebView2Loader.dll
// beside this test (tests/windows/standin), which logs every call it gets.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/engine.h"
#include "platform/windows/engine_internal.h"

namespace hl::platform::windows_backend {
namespace {

using Line = std::vector<std::string>;

// GetTempPathW returns the length without the terminating null, and the path ends in a backslash,
// so callers append a file name directly, as in temp_folder() + L"WebView2Loader-absent.dll".
std::wstring temp_folder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  return std::wstring(path, length);
}

// Undoes the log's escaping: a backslash followed by t, n or r becomes that control character, and
// any other escaped character stands for itself, so "a\\tb" gives "a", tab, "b", and a doubled
// backslash gives one.
std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A lone backslash as the last character has nothing to escape and is kept as it is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

// Renders a window handle as the log line carries it: "0x" and uppercase hex with no leading
// zeros, so a handle of 0x1A2B gives "0x1A2B". The 32 characters fit the 16 digits of a 64-bit
// handle.
std::string handle_text(HWND window) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  return text;
}

LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// A log file of the stand-in's own, and a parent window for the views.
class StandInEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t name[MAX_PATH];
    // GetTempFileNameW creates an empty file under a unique name. Deleting it at once keeps only
    // the name, so log() reads nothing until something writes the log.
    GetTempFileNameW(temp_folder().c_str(), L"hls", 0, name);
    log_path_ = name;
    DeleteFileW(log_path_.c_str());
    SetEnvironmentVariableW(L"HL_STANDIN_LOG", log_path_.c_str());
    // Clears any failure mode left in the process's environment, since
    // FailuresBecomeTheStartupTexts sets HL_STANDIN_FAIL.
    SetEnvironmentVariableW(L"HL_STANDIN_FAIL", nullptr);

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = parent_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"engine-test-parent";
    // Later tests in the same process register the class again. That call fails and its result is
    // ignored, but the class from the first registration stays usable with the same procedure.
    RegisterClassExW(&window_class);
    // A message-only window: the test then needs no display, and the
    // stand-in takes any window as a parent.
    // wine makes the first window of a process only once its desktop
    // process answers, which a loaded machine may delay past one attempt.
    for (int attempt = 0; attempt < 50 && parent_ == nullptr; ++attempt) {
      // Up to 50 attempts, 100 ms apart, so the loop waits about five seconds before SetUp gives
      // up.
      if (attempt > 0) Sleep(100);
      parent_ = CreateWindowExW(0, L"engine-test-parent", L"parent", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    }
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // parent_ may be null here because FailuresBecomeTheStartupTexts destroys the window itself
    // and clears parent_.
    if (parent_ != nullptr) DestroyWindow(parent_);
    SetEnvironmentVariableW(L"HL_STANDIN_LOG", nullptr);
    SetEnvironmentVariableW(L"HL_STANDIN_FAIL", nullptr);
    DeleteFileW(log_path_.c_str());
  }

  // The stand-in's log so far: each line's fields, unescaped.
  std::vector<Line> log() const {
    std::vector<Line> lines;
    // The whole file is read again on each call. If the file is absent, the stream never opens and
    // the result is empty.
    std::ifstream file(log_path_.c_str(), std::ios::binary);
    std::string text;
    while (std::getline(file, text)) {
      Line fields;
      std::stringstream split(text);
      std::string field;
      while (std::getline(split, field, '\t')) fields.push_back(unescape(field));
      lines.push_back(fields);
    }
    return lines;
  }
  // The log's lines for one method.
  std::vector<Line> calls(const std::string& method) const {
    std::vector<Line> found;
    for (const Line& line : log()) {
      // Matches on the first field only, so "answer" lines are never returned for the method they
      // answer.
      if (!line.empty() && line[0] == method) found.push_back(line);
    }
    return found;
  }

  std::unique_ptr<Engine> engine() {
    auto created = Engine::create(L"C:\\profile\\WebView2");
    // A failure is reported here and nullptr is returned, so each test checks the pointer with
    // ASSERT_TRUE before using it.
    EXPECT_TRUE(created.ok()) << created.error().message;
    return created.ok() ? std::move(created.value()) : nullptr;
  }
  std::unique_ptr<EngineView> view(Engine& engine) {
    auto created = engine.create_view(parent_);
    EXPECT_TRUE(created.ok()) << created.error().message;
    return created.ok() ? std::move(created.value()) : nullptr;
  }

  std::wstring log_path_;
  HWND parent_ = nullptr;
};

TEST_F(StandInEngine, EnvironmentGetsTheUserDataFolderIntact) {
  struct Case {
    std::wstring folder;
    std::string logged;
  };
  const Case cases[] = {
      {L"C:\\users\\test\\AppData\\Local\\cloud.harrowlight.desktop\\WebView2",
       "C:\\users\\test\\AppData\\Local\\cloud.harrowlight.desktop\\WebView2"},
      {L"C:\\users\\김하늘\\AppData\\Local\\cloud.harrowlight.desktop\\WebView2",
       "C:\\users\\김하늘\\AppData\\Local\\cloud.harrowlight.desktop\\WebView2"},
      {L"D:\\프로필 \U0001F600\\WebView2", "D:\\프로필 \U0001F600\\WebView2"},
  };
  for (const Case& c : cases) {
    // Removing the log before each case leaves exactly one environment line, the one from this
    // case. Each wide folder must come back as the same UTF-8 text, including the surrogate pair
    // for U+1F600.
    DeleteFileW(log_path_.c_str());
    auto created = Engine::create(c.folder);
    ASSERT_TRUE(created.ok()) << created.error().message;
    const auto lines = calls("CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Line{"CreateCoreWebView2EnvironmentWithOptions", c.logged}));
  }
}

TEST_F(StandInEngine, ViewIsMadeInTheGivenParentWithoutDeveloperTools) {
  auto made = engine();
  ASSERT_TRUE(made);
  auto shown = view(*made);
  ASSERT_TRUE(shown);
  EXPECT_EQ(calls("CreateCoreWebView2Controller"),
            (std::vector<Line>{{"CreateCoreWebView2Controller", handle_text(parent_), "engine-test-parent"}}));
  EXPECT_EQ(calls("put_AreDevToolsEnabled"), (std::vector<Line>{{"put_AreDevToolsEnabled", "0"}}));
  // Context menus are left at their default, so no put_ call for them may appear.
  EXPECT_TRUE(calls("put_AreDefaultContextMenusEnabled").empty());
}

TEST_F(StandInEngine, ViewCallsReachTheEngine) {
  auto made = engine();
  ASSERT_TRUE(made);
  auto shown = view(*made);
  ASSERT_TRUE(shown);

  EXPECT_EQ(shown->source(), "");
  // The script holds a newline, a tab, a CR and a literal backslash-u, so the comparison below
  // checks that the log escaping round-trips through unescape.
  const std::string script = "if (window === window.top) {\n\tconsole.log(\"한글 \\u0041\");\r\n}";
  ASSERT_TRUE(shown->add_script(script).ok());
  // add_script returns only once the engine has answered.
  const auto after_script = log();
  ASSERT_FALSE(after_script.empty());
  // Since the answer line is already the last line when add_script returns, the call must have
  // waited for it.
  EXPECT_EQ(after_script.back(), (Line{"answer", "AddScriptToExecuteOnDocumentCreated", "1"}));

  const std::string url = "https://console.harrowlight.cloud/시작?q=a%20b#x";
  ASSERT_TRUE(shown->navigate(url).ok());
  EXPECT_EQ(shown->source(), url);
  ASSERT_TRUE(shown->execute_script("window.dispatchEvent(new Event('hl'))").ok());
  shown->set_bounds(RECT{0, 0, 1280, 720});
  shown->set_visible(false);
  shown->focus();
  shown->close();
  // The second close must not reach the engine: exactly one Close line is expected below.
  shown->close();

  EXPECT_EQ(calls("AddScriptToExecuteOnDocumentCreated"),
            (std::vector<Line>{{"AddScriptToExecuteOnDocumentCreated", script}}));
  EXPECT_EQ(calls("Navigate"), (std::vector<Line>{{"Navigate", url}}));
  EXPECT_EQ(calls("ExecuteScript"),
            (std::vector<Line>{{"ExecuteScript", "window.dispatchEvent(new Event('hl'))"}}));
  EXPECT_EQ(calls("put_Bounds"), (std::vector<Line>{{"put_Bounds", "0,0,1280,720"}}));
  EXPECT_EQ(calls("put_IsVisible"), (std::vector<Line>{{"put_IsVisible", "0"}}));
  EXPECT_EQ(calls("MoveFocus"), (std::vector<Line>{{"MoveFocus", "0"}}));
  EXPECT_EQ(calls("Close").size(), 1u);
}

TEST_F(StandInEngine, ClosedViewRefusesWithoutReachingTheEngine) {
  auto made = engine();
  ASSERT_TRUE(made);
  auto shown = view(*made);
  ASSERT_TRUE(shown);
  shown->close();
  // After close, each call that returns a result fails, and source() is empty.
  EXPECT_FALSE(shown->navigate("https://example.com/").ok());
  EXPECT_FALSE(shown->add_script("1").ok());
  EXPECT_FALSE(shown->execute_script("1").ok());
  EXPECT_EQ(shown->source(), "");
  // set_bounds and focus return nothing, so the only sign they were refused is the absence of
  // their log lines below.
  shown->set_bounds(RECT{0, 0, 1, 1});
  shown->focus();
  EXPECT_TRUE(calls("Navigate").empty());
  EXPECT_TRUE(calls("AddScriptToExecuteOnDocumentCreated").empty());
  EXPECT_TRUE(calls("put_Bounds").empty());
  EXPECT_TRUE(calls("MoveFocus").empty());
}

TEST_F(StandInEngine, FailuresBecomeTheStartupTexts) {
  struct Case {
    const wchar_t* fail;
    bool destroy_parent;
    std::string text;
  };
  const Case cases[] = {
      {L"environment", false, "the WebView2 environment could not be created (HRESULT 0x80070005)"},
      {L"controller", false, "the WebView2 controller could not be created (HRESULT 0x80004005)"},
      {nullptr, true, "the WebView2 controller could not be created (HRESULT 0x80070578)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A null value removes the variable, so the third case forces no failure and its error comes
    // from the destroyed parent.
    SetEnvironmentVariableW(L"HL_STANDIN_FAIL", c.fail);
    std::string error;
    auto created = Engine::create(L"C:\\profile");
    // A failing environment shows up at Engine::create, and a failing controller only at
    // create_view.
    if (!created.ok()) {
      error = created.error().message;
    } else {
      // The handle is copied before the window is destroyed, so create_view gets a handle that
      // names no window. parent_ is cleared so TearDown does not destroy it again.
      HWND parent = parent_;
      if (c.destroy_parent) {
        DestroyWindow(parent_);
        parent_ = nullptr;
      }
      auto shown = created.value()->create_view(parent);
      ASSERT_FALSE(shown.ok());
      error = shown.error().message;
    }
    EXPECT_EQ(error, c.text);
  }
}

// A test driver reaches the stand-in through its message-only window; no
// command is understood yet, but each is logged.
TEST_F(StandInEngine, StandInHearsTheTestDriver) {
  auto made = engine();
  ASSERT_TRUE(made);
  // The message-only window is looked up by class name once an engine exists.
  const HWND standin = FindWindowExW(HWND_MESSAGE, nullptr, L"HarrowlightWebView2StandIn", nullptr);
  ASSERT_NE(standin, nullptr);
  const std::string command = "raise\tNavigationStarting\t시작";
  // cbData counts the UTF-8 bytes without a terminator, and the log shows the command unchanged,
  // tabs included.
  COPYDATASTRUCT data{0x484C5354, static_cast<DWORD>(command.size()), const_cast<char*>(command.data())};
  // The answer is FALSE because no command is understood, yet the command is still logged.
  EXPECT_EQ(SendMessageW(standin, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), FALSE);
  EXPECT_EQ(calls("driver"), (std::vector<Line>{{"driver", command}}));
}

TEST(EngineLoader, MissingOrForeignLoaderIsReported) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring kernel32 = std::wstring(system, length) + L"\\kernel32.dll";
  struct Case {
    std::wstring path;
    std::string text;
  };
  const Case cases[] = {
      {temp_folder() + L"hl-no-such-file\\WebView2Loader.dll", "WebView2Loader.dll could not be loaded (error 126)"},
      {temp_folder() + L"WebView2Loader-absent.dll", "WebView2Loader.dll could not be loaded (error 126)"},
      {kernel32, "WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"},
  };
  for (const Case& c : cases) {
    // Both a missing folder and a missing file give the same loading error. kernel32.dll loads but
    // lacks the export, which is reported as its own text.
    auto created = create_engine(c.path, L"C:\\profile");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message, c.text);
  }
}

TEST(MessageWait, QuitIsLeftForTheThreadsOwnLoop) {
  // WM_QUIT with exit code 7 is queued first. The wait must end without success and leave the
  // message in the queue, where PeekMessageW then finds it with wParam 7.
  PostQuitMessage(7);
  EXPECT_FALSE(run_messages_until([] { return false; }, 5'000));
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 7u);
}

TEST(MessageWait, EndsWhenDoneOrAtTheLimit) {
  // With a zero limit the result is just the predicate's first answer: true ends at once with
  // success, false with failure.
  EXPECT_TRUE(run_messages_until([] { return true; }, 0));
  EXPECT_FALSE(run_messages_until([] { return false; }, 0));
}

}  // namespace
}  // namespace hl::platform::windows_backend
