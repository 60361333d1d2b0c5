// The tray in the notification area, under wine: its owner window, the
// icon's callback messages, the menu as the user opens it, changes of menu
// items from other threads, menu commands and Explorer's restart.
#include "platform/windows/tray.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_ui_thread.h"
#include "tray/tray_menu.h"
#include "util/utf16.h"

namespace hl::platform::windows_backend {
namespace {

constexpr const char* kIdentifier = "cloud.harrowlight.desktop";
constexpr const wchar_t* kTrayClass = L"cloud.harrowlight.desktop-tray";

// One menu entry as the menu holds it.
struct Shown {
  UINT command = 0;
  bool separator = false;
  std::string label;
  bool enabled = false;
  bool checked = false;
};

std::vector<Shown> read_menu(HMENU menu) {
  std::vector<Shown> out;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    Shown entry;
    entry.command = info.wID;
    entry.separator = (info.fType & MFT_SEPARATOR) != 0;
    entry.label = utf16::to_utf8(std::u16string(text, text + wcslen(text)));
    entry.enabled = !(info.fState & (MFS_DISABLED | MFS_GRAYED));
    entry.checked = (info.fState & MFS_CHECKED) != 0;
    out.push_back(entry);
  }
  return out;
}

// Whether the notification area holds an icon of the window: only then does
// it take a change of that icon.
bool icon_present(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"probe");
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

// What a popup menu looked like while it was open, seen from a timer that
// the menu's own loop runs; `then` acts on the open menu (closes it, or
// chooses an entry with the keyboard).
struct MenuWatch {
  enum class Then { close, choose_first };
  static inline Then then = Then::close;
  static inline bool seen = false;
  static inline HMENU menu = nullptr;
  static inline std::vector<Shown> entries;
  static inline bool acted = false;

  static void reset(Then action) {
    then = action;
    seen = acted = false;
    menu = nullptr;
    entries.clear();
  }
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
    if (acted) return;
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;
    seen = true;
    menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    entries = read_menu(menu);
    acted = true;
    if (then == Then::close) {
      EndMenu();
    } else {
      PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(popup, WM_KEYUP, VK_DOWN, 0);
      PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageW(popup, WM_KEYUP, VK_RETURN, 0);
    }
  }
};

class Win32TrayTest : public ::testing::Test {
 protected:
  void make(bool autostart_enabled = false) {
    tray = std::make_unique<Win32Tray>(kIdentifier, ui);
    TrayOptions options;
    options.id = tray::kTrayId;
    options.tooltip = tray::kTrayTooltip;
    options.entries = tray::tray_entries("0.1.4", autostart_enabled);
    options.on_menu_item = [this](const std::string& id) {
      EXPECT_TRUE(ui.is_current());
      chosen.push_back(id);
    };
    options.on_activate = [this](const Activation&) {
      EXPECT_TRUE(ui.is_current());
      ++activations;
    };
    auto created = tray->create(options);
    ASSERT_TRUE(created) << created.error().message;
  }

  // Sends one callback message and reports whether a menu opened meanwhile.
  bool callback_opens_menu(UINT mouse_message, MenuWatch::Then then = MenuWatch::Then::close) {
    MenuWatch::reset(then);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &MenuWatch::on_timer);
    SendMessageW(tray->window(), kTrayCallbackMessage, kTrayIconId, mouse_message);
    KillTimer(nullptr, timer);
    return MenuWatch::seen;
  }

  testing::TestUiThread ui;
  std::unique_ptr<Win32Tray> tray;
  std::vector<std::string> chosen;
  int activations = 0;
};

TEST_F(Win32TrayTest, TheOwnerIsAHiddenTopLevelWindowOfTheTrayClassWithTheIconAdded) {
  make();
  HWND window = FindWindowW(kTrayClass, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window, tray->window());
  // Top level, not message-only: message-only windows miss "TaskbarCreated".
  EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow());
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(tray->has_host());
  EXPECT_TRUE(icon_present(window));

  tray.reset();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(icon_present(window));
  EXPECT_EQ(FindWindowW(kTrayClass, nullptr), nullptr);
  // The class went with it: a new tray can be made.
  make();
  EXPECT_TRUE(icon_present(tray->window()));
}

TEST_F(Win32TrayTest, TheIconIsTheExecutablesIconGroupAtTheNotificationAreasSize) {
  make();
  // The test program carries the program's icon as group 32512.
  ASSERT_NE(tray->icon(), nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(tray->icon(), &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

TEST_F(Win32TrayTest, ASecondTrayOfTheIdentifierFailsWithTheSystemsReasonAndTheFirstStays) {
  make();
  Win32Tray second(kIdentifier, ui);
  TrayOptions options;
  options.entries = tray::tray_entries("0.1.4", false);
  auto created = second.create(options);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message.rfind("the tray icon cannot be created: ", 0), 0u) << created.error().message;
  EXPECT_FALSE(second.has_host());
  EXPECT_EQ(second.item("quit"), nullptr);
  EXPECT_TRUE(icon_present(tray->window()));
}

TEST_F(Win32TrayTest, TheLeftButtonReleasedActivatesAndOnlyTheRightButtonOpensTheMenu) {
  make();
  struct Case {
    const char* name;
    UINT message;
    int activations;
    bool menu;
  };
  const Case cases[] = {
      {"left released", WM_LBUTTONUP, 1, false},
      {"left pressed", WM_LBUTTONDOWN, 0, false},
      {"left double click", WM_LBUTTONDBLCLK, 0, false},
      {"pointer moving", WM_MOUSEMOVE, 0, false},
      {"middle released", WM_MBUTTONUP, 0, false},
      {"right pressed", WM_RBUTTONDOWN, 0, false},
      {"right released", WM_RBUTTONUP, 0, true},
      {"context menu", WM_CONTEXTMENU, 0, true},
  };
  for (const auto& c : cases) {
    activations = 0;
    EXPECT_EQ(callback_opens_menu(c.message), c.menu) << c.name;
    EXPECT_EQ(activations, c.activations) << c.name;
    EXPECT_TRUE(chosen.empty()) << c.name;
  }
}

TEST_F(Win32TrayTest, TheOpenMenuShowsTheSevenEntries) {
  make(true);
  ASSERT_TRUE(callback_opens_menu(WM_RBUTTONUP));
  EXPECT_EQ(MenuWatch::menu, tray->menu());
  const std::vector<Shown> expected = {
      {1001, false, "Harrowlight 열기", true, false},
      {1002, true, "", true, false},
      {1003, false, "컴퓨터를 켜면 자동 실행", true, true},
      {1004, false, "업데이트 확인", true, false},
      {1005, false, "버전 0.1.4", false, false},
      {1006, true, "", true, false},
      {1007, false, "종료 (알림을 받지 않음)", true, false},
  };
  ASSERT_EQ(MenuWatch::entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Shown& got = MenuWatch::entries[i];
    EXPECT_EQ(got.command, expected[i].command) << i;
    EXPECT_EQ(got.separator, expected[i].separator) << i;
    if (expected[i].separator) continue;
    EXPECT_EQ(got.label, expected[i].label) << i;
    EXPECT_EQ(got.enabled, expected[i].enabled) << i;
    EXPECT_EQ(got.checked, expected[i].checked) << i;
  }
  // Unchecked at setup when autostart is off.
  tray.reset();
  make(false);
  EXPECT_FALSE(read_menu(tray->menu())[2].checked);
}

TEST_F(Win32TrayTest, AnEntryChosenInTheOpenMenuArrivesAsItsCommand) {
  make();
  ASSERT_TRUE(callback_opens_menu(WM_RBUTTONUP, MenuWatch::Then::choose_first));
  ASSERT_TRUE(ui.pump_until([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, std::vector<std::string>{"open"});
}

TEST_F(Win32TrayTest, CommandsNameTheirEntriesAndDisabledOrSeparatorCommandsNothing) {
  make();
  struct Case {
    WPARAM command;
    const char* id;  // nullptr: nothing is chosen
  };
  const Case cases[] = {
      {1001, "open"}, {1002, nullptr}, {1003, "autostart"}, {1004, "update"}, {1005, nullptr},
      {1006, nullptr}, {1007, "quit"}, {1000, nullptr},   {1008, nullptr},  {0, nullptr},
  };
  for (const auto& c : cases) {
    chosen.clear();
    SendMessageW(tray->window(), WM_COMMAND, c.command, 0);
    if (c.id) EXPECT_EQ(chosen, std::vector<std::string>{c.id}) << c.command;
    else EXPECT_TRUE(chosen.empty()) << c.command;
  }
  // As a test driver posts it.
  chosen.clear();
  PostMessageW(tray->window(), WM_COMMAND, 1007, 0);
  ASSERT_TRUE(ui.pump_until([&] { return !chosen.empty(); }));
  EXPECT_EQ(chosen, std::vector<std::string>{"quit"});
}

TEST_F(Win32TrayTest, ItemChangesFromAnotherThreadReachTheMenuOnTheUiThread) {
  make();
  MenuItem* update = tray->item("update");
  MenuItem* autostart = tray->item("autostart");
  ASSERT_NE(update, nullptr);
  ASSERT_NE(autostart, nullptr);
  EXPECT_EQ(tray->item("version") != nullptr, true);
  EXPECT_EQ(tray->item(""), nullptr);
  EXPECT_EQ(tray->item("missing"), nullptr);

  std::thread worker([&] {
    update->set_label("업데이트 설치 (R&D 0.2.0)");
    update->set_enabled(false);
    autostart->set_checked(true);
  });
  worker.join();
  // Nothing changed yet: the changes wait for the UI thread.
  auto before = read_menu(tray->menu());
  EXPECT_EQ(before[3].label, "업데이트 확인");
  EXPECT_TRUE(before[3].enabled);
  EXPECT_FALSE(before[2].checked);

  ASSERT_TRUE(ui.pump_until([&] { return ui.waiting() == 0; }));
  auto after = read_menu(tray->menu());
  // The "&" is shown as written, not as an access key.
  EXPECT_EQ(after[3].label, "업데이트 설치 (R&&D 0.2.0)");
  EXPECT_FALSE(after[3].enabled);
  EXPECT_TRUE(after[2].checked);
  EXPECT_EQ(after[3].command, 1004u);
  // A disabled entry can no longer be chosen.
  SendMessageW(tray->window(), WM_COMMAND, 1004, 0);
  EXPECT_TRUE(chosen.empty());

  // And back, from the UI thread itself: applied at once.
  update->set_label("업데이트 확인");
  update->set_enabled(true);
  autostart->set_checked(false);
  auto back = read_menu(tray->menu());
  EXPECT_EQ(back[3].label, "업데이트 확인");
  EXPECT_TRUE(back[3].enabled);
  EXPECT_FALSE(back[2].checked);
  SendMessageW(tray->window(), WM_COMMAND, 1004, 0);
  EXPECT_EQ(chosen, std::vector<std::string>{"update"});
}

TEST_F(Win32TrayTest, ExplorersTaskbarCreatedAddsTheIconAgain) {
  make();
  HWND window = tray->window();
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  // As when Explorer ends: its notification area forgets the icon.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(icon_present(window));

  // The shell broadcasts the message to top-level windows.
  SendMessageTimeoutW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  EXPECT_TRUE(icon_present(window));
  EXPECT_TRUE(tray->has_host());
  // The icon still answers as before.
  activations = 0;
  EXPECT_FALSE(callback_opens_menu(WM_LBUTTONUP));
  EXPECT_EQ(activations, 1);
}

TEST_F(Win32TrayTest, TooltipsOfAnyLengthAreTaken) {
  make();
  tray->set_tooltip(tray::badge_tooltip(4294967295u));
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "알\xF0\x9F\x98\x80";
  tray->set_tooltip(long_text);
  tray->set_tooltip("");
  EXPECT_TRUE(icon_present(tray->window()));
  // Before create, a tooltip is only kept.
  Win32Tray later(kIdentifier + std::string(".later"), ui);
  later.set_tooltip("Harrowlight (알림 3개)");
  EXPECT_FALSE(later.has_host());
}

// Run without a display, where wine's desktop has no notification area
// (and, in a server started without one, no top-level windows either):
// setup must hear that the tray cannot be made, with the reason.
TEST(Win32TrayWithoutDisplay, CreateFailsWithTheReasonAndNoHostIsAssumed) {
  testing::TestUiThread ui;
  Win32Tray tray(kIdentifier, ui);
  TrayOptions options;
  options.tooltip = tray::kTrayTooltip;
  options.entries = tray::tray_entries("0.1.4", false);
  auto created = tray.create(options);
  ASSERT_FALSE(created);
  const std::string& text = created.error().message;
  EXPECT_EQ(text.rfind("the tray icon cannot be created: ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("the tray icon cannot be created: ").size()) << text;
  EXPECT_FALSE(tray.has_host());
  // Nothing to change either: set_tooltip does not try the missing icon.
  tray.set_tooltip("Harrowlight (알림 1개)");
  EXPECT_FALSE(tray.has_host());
}

}  // namespace
}  // namespace hl::platform::windows_backend
