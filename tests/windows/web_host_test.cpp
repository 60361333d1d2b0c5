// The window shell on Win32, with an engine of the test's own behind
// engine.h: the UI thread's queue and timers, the main window's creation,
// placement and close request, the loop's end by quit and by the end of the
// session.
#include "platform/windows/web_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "persist/window_state_service.h"
#include "platform/windows/dpi.h"
#include "platform/windows/overlay.h"
#include "platform/windows/ui_thread.h"

namespace fs = std::filesystem;
using namespace hl;
using namespace hl::platform;
using namespace hl::platform::windows_backend;

namespace {

// The host's identifier. The assertions below find the window classes as this text plus "-window"
// and "-ui", and it is also a folder segment of the web data path.
constexpr const char* kIdentifier = "cloud.harrowlight.desktop";
// The only address the fake view should be sent to when the main window is created. The test at
// 252 expects exactly one navigation, to this.
constexpr const char* kStartUrl = "https://harrowlight.cloud/services";

// What the engine was asked to do.
struct EngineLog {
  std::vector<std::wstring> environments;  // user data folders
  // One entry for each create_view call, holding the window the view was asked to live in. The
  // main window test expects exactly one, equal to the window's handle.
  std::vector<HWND> parents;
  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  // Every set_bounds call is appended. The tests read back() as the view's latest size and compare
  // it with the window's client area.
  std::vector<RECT> bounds;
  // Counts focus() calls. The minimise test only needs at least one after set_focus.
  int focused = 0;
  // Counts close() calls. It must stay 0 when a close request goes to a handler.
  int closed = 0;
};

// Records every request in the shared log and reports success for all of them, so a test checks
// only what the host asked for, in what order.
class FakeView final : public EngineView {
 public:
  explicit FakeView(EngineLog& log) : log_(log) {}
  void set_bounds(const RECT& bounds) override { log_.bounds.push_back(bounds); }
  void set_visible(bool) override {}
  Result<void> add_script(std::string_view script) override {
    log_.scripts.emplace_back(script);
    return {};
  }
  Result<void> navigate(std::string_view url) override {
    log_.navigations.emplace_back(url);
    // source() returns the last navigated address. This lets current_url be checked after load_url
    // without a real engine.
    source_ = url;
    return {};
  }
  // Injected and executed scripts share one list, so scripts.back() is whichever came last.
  Result<void> execute_script(std::string_view script) override {
    log_.scripts.emplace_back(script);
    return {};
  }
  std::string source() override { return source_; }
  void focus() override { ++log_.focused; }
  void close() override { ++log_.closed; }

 private:
  // The fixture declares log_ before host_ and resets host_ in TearDown, so the log outlives the
  // host and every fake the host holds.
  EngineLog& log_;
  std::string source_;
};

// Each create_view records its parent window and hands out a new FakeView that writes to the same
// log.
class FakeEngine final : public Engine {
 public:
  explicit FakeEngine(EngineLog& log) : log_(log) {}
  Result<std::unique_ptr<EngineView>> create_view(HWND parent) override {
    log_.parents.push_back(parent);
    // The explicit base-type unique_ptr lets the derived pointer fit the Result's value type.
    return std::unique_ptr<EngineView>(std::make_unique<FakeView>(log_));
  }

 private:
  EngineLog& log_;
};

// Copies the path's UTF-8 code units byte for byte into a std::string, because WindowStateService
// takes a narrow string. A non-ASCII temp folder keeps its UTF-8 bytes.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Binary mode reads the file without newline translation. A file that cannot be opened yields an
// empty string, which the session-end test treats as "not written".
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class WebHostTest : public testing::Test {
 protected:
  // One folder per process and test name keeps separate tests and parallel runs apart. It is
  // removed before being created so leftovers from an earlier aborted run cannot leak into a test.
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    // GetTempPathW returns 0 on failure, and the test stops here instead of building paths on
    // garbage.
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = fs::path(temp) / ("hl-web-host-" + std::to_string(GetCurrentProcessId()) + "-" +
                                testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The host is destroyed before its folders are deleted. The error_code overload keeps a failed
  // removal from throwing out of TearDown.
  void TearDown() override {
    host_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path state_folder() const { return folder_ / "state"; }
  // Laid out as local/<identifier>/WebView2 under the test folder. The main window test checks
  // that the factory receives this path and that the host creates it.
  fs::path web_data_dir() const { return folder_ / "local" / kIdentifier / "WebView2"; }

  // With no factory given, the default one records the folder it is handed and returns a
  // FakeEngine on the fixture's log. The engine-failure test passes its own factory instead.
  void make_host(Win32WebHost::EngineFactory factory = {}) {
    if (!factory)
      factory = [this](const std::wstring& folder) -> Result<std::unique_ptr<Engine>> {
        log_.environments.push_back(folder);
        return std::unique_ptr<Engine>(std::make_unique<FakeEngine>(log_));
      };
    auto host = Win32WebHost::create_with_engine(kIdentifier, web_data_dir().wstring(), std::move(factory));
    ASSERT_TRUE(host) << host.error().message;
    host_ = std::move(host.value());
  }

  // Smaller than the program's 1280 x 840 and 880 x 560: the system keeps a
  // window within the screen, and a test display may be as small as 640 x 480.
  MainWindowOptions main_options() {
    // The logical sizes are scaled by dpi/96 when the window is made. At 144 dpi, 600 x 400 gives
    // a client area of 900 x 600.
    MainWindowOptions options;
    options.label = "main";
    options.url = kStartUrl;
    options.title = "Harrowlight";
    options.width = 600;
    options.height = 400;
    options.min_width = 500;
    options.min_height = 300;
    return options;
  }

  // Uses EXPECT rather than ASSERT so the helper can return a value. On failure it returns
  // nullptr, and each caller stops with ASSERT_TRUE.
  Win32WebWindow* make_main_window(MainWindowOptions options) {
    auto window = host_->create_main_window(options);
    EXPECT_TRUE(window) << (window ? "" : window.error().message);
    // Downcast to the Win32 window type so the tests can reach handle().
    return window ? static_cast<Win32WebWindow*>(window.value()) : nullptr;
  }

  fs::path folder_;
  EngineLog log_;
  std::unique_ptr<Win32WebHost> host_;
};

// The client area in physical pixels, without the frame.
SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right - client.left, client.bottom - client.top};
}

}  // namespace

// The worker queues 500 functions and then a quit with status 7. Because the quit is queued last,
// run() can only return 7 after all 500 have run, in queue order.
TEST_F(WebHostTest, FunctionsFromAnotherThreadRunInOrderAndQuitEndsTheLoopWithItsStatus) {
  make_host();
  UiThread& ui = host_->ui_thread();
  EXPECT_TRUE(ui.is_current());
  std::vector<int> ran;
  // Starts as true, so the test also fails if the worker never stores a result.
  std::atomic<bool> worker_is_ui{true};
  std::thread worker([&] {
    worker_is_ui = ui.is_current();
    // ran is touched only by the queued functions, which all run on the UI thread, so it needs no
    // lock.
    for (int i = 0; i < 500; ++i) ui.run([&ran, i] { ran.push_back(i); });
    ui.run([this] { host_->quit(7); });
  });
  EXPECT_EQ(host_->run(), 7);
  worker.join();
  EXPECT_FALSE(worker_is_ui);
  ASSERT_EQ(ran.size(), 500u);
  // ASSERT inside the loop stops at the first entry out of order instead of reporting every later
  // one.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(ran[i], i);
}

// The worker queues one function and is joined before run() starts, so everything below happens
// inside run(), on the UI thread.
TEST_F(WebHostTest, AFunctionThatRunsANestedLoopIsNotOvertaken) {
  make_host();
  UiThread& ui = host_->ui_thread();
  std::vector<int> ran;
  std::thread worker([&] {
    ui.run([&] {
      ran.push_back(1);
      // A nested loop (an engine call waiting for its completion) while a
      // later function is already queued.
      std::thread([&] {
        ui.run([&] {
          ran.push_back(2);
          host_->quit(0);
        });
      }).join();
      MSG message;
      // Twenty passes, each draining every pending message, stand in for an engine call's own
      // message loop. Any wake-up of the queue is dispatched here.
      for (int i = 0; i < 20; ++i)
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      ran.push_back(3);
    });
  });
  worker.join();
  EXPECT_EQ(host_->run(), 0);
  // Expecting 3 before 2 shows that a queued function does not start inside the nested loop while
  // an earlier one is still running.
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
}

// One zero-delay timer is set from a worker and one from the UI thread. Both must fire on the UI
// thread, and the second to fire quits with status 3.
TEST_F(WebHostTest, TimersFireOnTheUiThreadFromAnyThread) {
  make_host();
  Win32Timers timers(host_->win32_ui_thread());
  std::vector<std::string> fired;
  int off_ui = 0;
  auto fire = [&](std::string name) {
    // name is captured by value, because each closure outlives the call to fire that built it.
    return [&, name] {
      if (!host_->ui_thread().is_current()) ++off_ui;
      fired.push_back(name);
      if (fired.size() == 2) host_->quit(3);
    };
  };
  std::thread worker([&] { timers.after(0, fire("worker")); });
  worker.join();
  timers.after(0, fire("ui"));
  EXPECT_EQ(host_->run(), 3);
  EXPECT_EQ(off_ui, 0);
  // Sorted because the order in which the two timers fire is not part of the contract.
  std::sort(fired.begin(), fired.end());
  EXPECT_EQ(fired, (std::vector<std::string>{"ui", "worker"}));
}

TEST_F(WebHostTest, TheMainWindowIsCreatedHiddenAtItsLogicalSizeWithItsViewOnTheStartAddress) {
  make_host();
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  HWND handle = window->handle();
  EXPECT_EQ(host_->find_window("main"), window);
  EXPECT_EQ(host_->find_window("popup-0"), nullptr);
  // The window stays hidden until show(). Both the system's view and the wrapper's is_visible
  // agree.
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_FALSE(*window->is_visible());

  wchar_t text[256];
  GetClassNameW(handle, text, 256);
  EXPECT_STREQ(text, L"cloud.harrowlight.desktop-window");
  GetWindowTextW(handle, text, 256);
  EXPECT_STREQ(text, L"Harrowlight");
  // A message-only window of the "-ui" class exists once the host and window are made, so it is
  // searched among the HWND_MESSAGE children.
  EXPECT_TRUE(FindWindowExW(HWND_MESSAGE, nullptr, L"cloud.harrowlight.desktop-ui", nullptr));

  const UINT dpi = dpi_for_window(handle);
  const SIZE client = client_size(handle);
  // MulDiv rounds the scaled size. At 120 dpi, 600 x 400 logical pixels give a client area of 750
  // x 500.
  EXPECT_EQ(client.cx, MulDiv(600, dpi, 96));
  EXPECT_EQ(client.cy, MulDiv(400, dpi, 96));

  // The engine: one environment on the user data folder (made), one view
  // in this window, filling it, on the start address.
  ASSERT_EQ(log_.environments.size(), 1u);
  // Exactly one engine environment is made, on the web data folder, and the host creates that
  // folder on disk.
  EXPECT_EQ(log_.environments[0], web_data_dir().wstring());
  EXPECT_TRUE(fs::is_directory(web_data_dir()));
  ASSERT_EQ(log_.parents.size(), 1u);
  EXPECT_EQ(log_.parents[0], handle);
  EXPECT_EQ(log_.navigations, std::vector<std::string>{kStartUrl});
  EXPECT_EQ(window->current_url(), kStartUrl);
  ASSERT_FALSE(log_.bounds.empty());
  // The view's last bounds equal the client size, so the view fills the window.
  EXPECT_EQ(log_.bounds.back().right - log_.bounds.back().left, client.cx);
  EXPECT_EQ(log_.bounds.back().bottom - log_.bounds.back().top, client.cy);

  // The minimum: 500 x 300 logical pixels of client area, with the frame.
  MINMAXINFO limits{};
  SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // The minimum track size is for the whole window. outer_size_for_client adds the
  // WS_OVERLAPPEDWINDOW frame, with no extended style, at the window's dpi to the scaled 500 x 300
  // client minimum.
  const SIZE minimum = outer_size_for_client(SIZE{MulDiv(500, dpi, 96), MulDiv(300, dpi, 96)}, WS_OVERLAPPEDWINDOW, 0, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.cx);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.cy);
  EXPECT_GT(minimum.cx, MulDiv(500, dpi, 96));  // the frame is counted

  // A resize reaches the view.
  ASSERT_TRUE(window->set_inner_size({560, 380}));
  EXPECT_EQ(client_size(handle).cx, 560);
  EXPECT_EQ(log_.bounds.back().right - log_.bounds.back().left, 560);
  EXPECT_EQ(log_.bounds.back().bottom - log_.bounds.back().top, 380);

  // Show, hide, title, scripts and loads go where they belong.
  ASSERT_TRUE(window->show());
  EXPECT_TRUE(*window->is_visible());
  // A non-ASCII title must round-trip through the wide window text unchanged.
  ASSERT_TRUE(window->set_title("하로라이트"));
  GetWindowTextW(handle, text, 256);
  EXPECT_STREQ(text, L"하로라이트");
  ASSERT_TRUE(window->eval("location.reload()"));
  EXPECT_EQ(log_.scripts.back(), "location.reload()");
  ASSERT_TRUE(window->load_url("https://harrowlight.cloud/services/x"));
  EXPECT_EQ(window->current_url(), "https://harrowlight.cloud/services/x");
  // Hiding must not destroy the window; IsWindow below confirms the handle is still valid.
  ASSERT_TRUE(window->hide());
  EXPECT_FALSE(*window->is_visible());
  EXPECT_TRUE(IsWindow(handle));
}

// The program's own sizes do not fit the test display. The window is moved and shrunk into the
// work area, yet the state file records the scaled size that was asked for.
TEST_F(WebHostTest, AWindowLargerThanTheWorkAreaIsFittedAndTheFileKeepsTheSizeMeant) {
  persist::WindowStateService state(utf8(state_folder()), std::string(persist::kWindowStateFileName));
  make_host();
  host_->set_window_state(&state);
  // The program's sizes, and a work area smaller than them (the test
  // displays are 1024 x 768 at most).
  auto options = main_options();
  options.width = 1280;
  options.height = 840;
  options.min_width = 880;
  options.min_height = 560;
  Win32WebWindow* window = make_main_window(options);
  ASSERT_TRUE(window);
  HWND handle = window->handle();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  const UINT dpi = dpi_for_window(handle);
  // A precondition, not a check of the host: on a display taller than the scaled 840 pixels
  // nothing would need fitting.
  ASSERT_LT(work.bottom - work.top, MulDiv(840, dpi, 96)) << "the display is too large for this test";
  RECT outer{};
  GetWindowRect(handle, &outer);
  EXPECT_GE(outer.left, work.left);
  EXPECT_GE(outer.top, work.top);
  EXPECT_LE(outer.right, work.right);
  EXPECT_LE(outer.bottom, work.bottom);
  // The minimum is relaxed to what fits.
  MINMAXINFO limits{};
  SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  // The minimum height is lowered to at most the work area's height, so the system does not push
  // the window past the screen.
  EXPECT_LE(limits.ptMinTrackSize.y, work.bottom - work.top);
  ASSERT_TRUE(window->show());
  // The quit is queued before run(), so run() returns at once. The state file is read only after
  // it returns.
  host_->quit(0);
  EXPECT_EQ(host_->run(), 0);
  auto records = persist::parse_window_state_file(read_text(state_folder() / ".window-state.json"));
  ASSERT_TRUE(records);
  // At 120 dpi this is 1600 x 1050, larger than the fitted window.
  EXPECT_EQ(records->at("main").width, static_cast<std::uint32_t>(MulDiv(1280, dpi, 96)));
  EXPECT_EQ(records->at("main").height, static_cast<std::uint32_t>(MulDiv(840, dpi, 96)));
}

// The factory's error reaches the caller with its text unchanged, and no window is left registered
// under "main".
TEST_F(WebHostTest, AnEngineFailureFailsTheMainWindowWithTheEnginesText) {
  const std::string text = "WebView2Loader.dll could not be loaded (error 126)";
  make_host([&](const std::wstring&) -> Result<std::unique_ptr<Engine>> { return make_error(text); });
  auto window = host_->create_main_window(main_options());
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message, text);
  EXPECT_EQ(host_->find_window("main"), nullptr);
}

TEST_F(WebHostTest, CloseRequestsCallTheHandlerAndKeepTheWindow) {
  make_host();
  int requests = 0;
  auto options = main_options();
  options.on_close_request = [&] { ++requests; };
  Win32WebWindow* window = make_main_window(options);
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->show());
  // Both close paths, WM_CLOSE and the system menu's SC_CLOSE, each call the handler once, hence
  // 2.
  SendMessageW(window->handle(), WM_CLOSE, 0, 0);
  SendMessageW(window->handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(requests, 2);
  EXPECT_TRUE(IsWindow(window->handle()));
  EXPECT_TRUE(IsWindowVisible(window->handle()));  // the handler decides about hiding
  // The view is not closed when a handler takes the request.
  EXPECT_EQ(log_.closed, 0);
}

// PostMessageW rather than SendMessageW, so the close is handled inside run(), where ending the
// loop is observable.
TEST_F(WebHostTest, WithoutAHandlerACloseRequestEndsTheLoop) {
  make_host();
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  PostMessageW(window->handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(host_->run(), 0);
  // Ending the loop leaves the window in place; it is not destroyed.
  EXPECT_TRUE(IsWindow(window->handle()));
}

// Two functions are queued before run(). The second sends WM_ENDSESSION and reads the state file
// straight after, in the same function.
TEST_F(WebHostTest, TheEndOfTheSessionEndsTheLoopAfterWritingTheWindowState) {
  persist::WindowStateService state(utf8(state_folder()), std::string(persist::kWindowStateFileName));
  make_host();
  host_->set_window_state(&state);
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->show());
  // 590 x 390 is the client size in physical pixels, which becomes the record's width and height.
  ASSERT_TRUE(window->set_inner_size({590, 390}));
  const fs::path file = state_folder() / ".window-state.json";
  std::vector<std::string> steps;
  std::string written_before_return;
  std::thread worker([&] {
    host_->ui_thread().run([&] { steps.push_back("before"); });
    host_->ui_thread().run([&] {
      steps.push_back("session end");
      // The system may end the process as soon as the handler returns: the
      // file is written by then.
      SendMessageW(window->handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      written_before_return = read_text(file);
    });
  });
  worker.join();
  EXPECT_EQ(host_->run(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "session end"}));
  // Non-empty means the file was written before the WM_ENDSESSION send returned.
  ASSERT_FALSE(written_before_return.empty());
  auto records = persist::parse_window_state_file(read_text(file));
  ASSERT_TRUE(records);
  ASSERT_EQ(records->count("main"), 1u);
  const auto& main = records->at("main");
  EXPECT_EQ(main.width, 590u);
  EXPECT_EQ(main.height, 390u);
  RECT outer{};
  GetWindowRect(window->handle(), &outer);
  // The record's x and y are the outer window's top-left corner, not the client area's.
  EXPECT_EQ(main.x, outer.left);
  EXPECT_EQ(main.y, outer.top);
  EXPECT_FALSE(main.maximized);
  EXPECT_TRUE(main.decorated);
}

// Moves to (30, 20), a resize, then a move to (40, 25). Each step updates the record in memory: x
// follows the latest place, and prev_x keeps the one before it.
TEST_F(WebHostTest, MovesResizesAndAMaximiseReachTheWindowStateFile) {
  persist::WindowStateService state(utf8(state_folder()), std::string(persist::kWindowStateFileName));
  make_host();
  host_->set_window_state(&state);
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  HWND handle = window->handle();
  ASSERT_TRUE(window->show());
  // SWP_NOSIZE and SWP_NOZORDER change only the position. SWP_NOACTIVATE avoids focus changes from
  // the test.
  SetWindowPos(handle, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(window->set_inner_size({570, 360}));
  SetWindowPos(handle, nullptr, 40, 25, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The service's records are read directly here: they change on each move, before any file is
  // written.
  EXPECT_EQ(state.records().at("main").x, 40);
  EXPECT_EQ(state.records().at("main").prev_x, 30);
  // Maximised: the record keeps the size from before, and "prev_x"/"prev_y"
  // the place from before the maximise moved the window.
  ShowWindow(handle, SW_MAXIMIZE);
  ASSERT_TRUE(IsZoomed(handle));
  RECT maximized{};
  GetWindowRect(handle, &maximized);
  // Then minimised: neither size nor place is read from the minimised window.
  ShowWindow(handle, SW_MINIMIZE);
  host_->quit(0);
  EXPECT_EQ(host_->run(), 0);
  auto records = persist::parse_window_state_file(read_text(state_folder() / ".window-state.json"));
  ASSERT_TRUE(records);
  const auto& main = records->at("main");
  EXPECT_TRUE(main.maximized);
  EXPECT_EQ(main.width, 570u);
  EXPECT_EQ(main.height, 360u);
  EXPECT_EQ(main.prev_x, 40);
  EXPECT_EQ(main.prev_y, 25);
  // x and y hold the maximised window's corner, while prev_x and prev_y keep (40, 25), the last
  // place before the maximise.
  EXPECT_EQ(main.x, maximized.left);
  EXPECT_EQ(main.y, maximized.top);
}

TEST_F(WebHostTest, ASavedPlacementIsRestoredHiddenAndAMaximisedOneWaitsForTheFirstShow) {
  fs::create_directories(state_folder());
  {
    // The inner scope closes the stream, so the file is complete before the service reads it.
    std::ofstream out(state_folder() / ".window-state.json", std::ios::binary);
    out << R"({"main": {"width": 580, "height": 370, "x": 40, "y": 30, "prev_x": 60, "prev_y": 50,
              "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})";
  }
  persist::WindowStateService state(utf8(state_folder()), std::string(persist::kWindowStateFileName));
  make_host();
  host_->set_window_state(&state);
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  HWND handle = window->handle();
  EXPECT_FALSE(IsWindowVisible(handle));
  // A record marked maximized is not applied while hidden. The window is placed at prev_x, prev_y
  // (60, 50) with the saved 580 x 370 client area.
  EXPECT_FALSE(IsZoomed(handle));
  RECT outer{};
  GetWindowRect(handle, &outer);
  EXPECT_EQ(outer.left, 60);  // a maximised record is placed at prev_x, prev_y
  EXPECT_EQ(outer.top, 50);
  EXPECT_EQ(client_size(handle).cx, 580);
  EXPECT_EQ(client_size(handle).cy, 370);
  // The restore's own moves left the record alone.
  EXPECT_EQ(state.records().at("main").x, 40);

  // The first show applies the saved maximise.
  ASSERT_TRUE(window->show());
  EXPECT_TRUE(IsWindowVisible(handle));
  EXPECT_TRUE(IsZoomed(handle));
  EXPECT_TRUE(*window->is_visible());
  // Un-maximised, it goes back where the record placed it.
  ShowWindow(handle, SW_RESTORE);
  GetWindowRect(handle, &outer);
  EXPECT_EQ(outer.left, 60);
  EXPECT_EQ(client_size(handle).cx, 580);
}

TEST_F(WebHostTest, MinimiseAndUnminimise) {
  make_host();
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  // On a window that is not minimised, unminimize succeeds without showing it.
  ASSERT_TRUE(window->unminimize());  // not minimised: stays hidden
  EXPECT_FALSE(IsWindowVisible(window->handle()));
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(window->minimize());
  EXPECT_TRUE(*window->is_minimized());
  ASSERT_TRUE(window->unminimize());
  EXPECT_FALSE(*window->is_minimized());
  EXPECT_TRUE(*window->is_visible());
  ASSERT_TRUE(window->set_focus());
  // set_focus reaches the view's focus().
  EXPECT_GT(log_.focused, 0);
}

// A 32 x 32 disc of radius sqrt(172) (about 13.1) around the centre (15.5, 15.5) is opaque. The
// rest is zero, apart from one half-transparent pixel.
TEST(TaskbarOverlayIcon, HoldsTheImageWithStraightAlpha) {
  // A red disc on transparency, with a half-transparent pixel.
  std::vector<std::uint8_t> rgba(32 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const double dx = x - 15.5, dy = y - 15.5;
      if (dx * dx + dy * dy <= 172) {
        std::uint8_t* pixel = &rgba[(y * 32 + x) * 4];
        pixel[0] = 217, pixel[1] = 48, pixel[2] = 37, pixel[3] = 255;
      }
    }
  // Pixel x = 1, y = 0 lies outside the disc (14.5² + 15.5² = 450 > 172), and gets red 200 at
  // alpha 128. Straight alpha means 200 must come back, not the premultiplied 100.
  rgba[(0 * 32 + 1) * 4 + 0] = 200, rgba[(0 * 32 + 1) * 4 + 3] = 128;
  HICON icon = icon_from_rgba(rgba, 32, 32);
  ASSERT_TRUE(icon);
  ICONINFO info{};
  // GetIconInfo hands back new bitmaps that the caller must delete, which is done below.
  ASSERT_TRUE(GetIconInfo(icon, &info));
  ASSERT_TRUE(info.hbmColor);
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = 32;
  // A negative height asks for top-down rows, so the same (y * 32 + x) * 4 index reads both
  // buffers.
  header.bmiHeader.biHeight = -32;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(32 * 32 * 4);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, 32, bgra.data(), &header, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, screen);
  // The three pixels checked are the disc's inside, the fully transparent corner, and the
  // half-transparent pixel.
  for (int at : {(16 * 32 + 16) * 4, (0 * 32 + 0) * 4, (0 * 32 + 1) * 4}) {
    SCOPED_TRACE(at);
    // GDI's 32-bit DIB is ordered blue, green, red, alpha, so red and blue swap places against the
    // RGBA input.
    EXPECT_EQ(bgra[at], rgba[at + 2]);
    EXPECT_EQ(bgra[at + 1], rgba[at + 1]);
    EXPECT_EQ(bgra[at + 2], rgba[at]);
    EXPECT_EQ(bgra[at + 3], rgba[at + 3]);
  }
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  // A 16 x 16 buffer given with 32 x 32 dimensions must be refused with a null icon, not read past
  // its end.
  EXPECT_FALSE(icon_from_rgba(std::vector<std::uint8_t>(16 * 16 * 4), 32, 32));
}

// A hidden window has no taskbar button. Setting and clearing the mark must not fail or crash, and
// the button-created message reapplies whatever mark is current.
TEST_F(WebHostTest, TheUnreadMarkIsSetAndClearedWithoutAButtonYet) {
  make_host();
  Win32WebWindow* window = make_main_window(main_options());
  ASSERT_TRUE(window);
  std::vector<std::uint8_t> rgba(32 * 32 * 4, 255);
  // Hidden: no taskbar button; neither call may fail the caller or crash,
  // and the button's making sets the mark again.
  window->set_unread(&rgba, 3);
  SendMessageW(window->handle(), TaskbarOverlay::button_created_message(), 0, 0);
  window->set_unread(nullptr, 0);
  SendMessageW(window->handle(), TaskbarOverlay::button_created_message(), 0, 0);
  EXPECT_TRUE(IsWindow(window->handle()));
}
