// The end-to-end tests' hands and eyes inside the wine prefix: a console
// program that finds the program's windows, clicks its tray icon the way the
// shell's notification area does (the callback message), reads and chooses
// tray menu entries, closes windows, sends single-instance hand-offs and
// reads or protects registry keys. Every command prints JSON, one value per
// line, on standard output; exit status 0 when it did what was asked, 1
// when it could not (with {"error": ...}), 2 for a wrong command line.
// Every wait has a time limit.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.h"
#include "menu_hook.h"

using hl_driver::json_bool;
using hl_driver::json_string;

namespace {

constexpr UINT kTrayCallback = WM_APP + 1;
constexpr UINT kTrayIconId = 1;
constexpr wchar_t kMenuClass[] = L"#32768";

void print(const std::string& line) {
  std::string text = line + "\n";
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

int fail(const std::string& what, const std::string& extra = {}) {
  print("{\"error\":" + json_string(what) + (extra.empty() ? "" : "," + extra) + "}");
  return 1;
}

int usage() {
  fputs(
      "usage: hl-driver COMMAND ...\n"
      "  find-window CLASS [TITLE]\n"
      "  wait-window CLASS exists|visible|hidden|gone TIMEOUT_MS [TITLE]\n"
      "  watch-window CLASS DURATION_MS   (ends early when standard input ends)\n"
      "  hold                             (keeps the desktop until standard input ends)\n"
      "  tray-click IDENTIFIER left|right\n"
      "  menu [TIMEOUT_MS]\n"
      "  menu-close [TIMEOUT_MS]\n"
      "  menu-choose IDENTIFIER ID\n"
      "  close HWND\n"
      "  minimize HWND\n"
      "  copydata CLASS TITLE DWDATA HEX|none\n"
      "  temp-path\n"
      "  reg-get HKLM|HKCU KEY VALUE\n"
      "  reg-set HKLM|HKCU KEY VALUE sz|binary DATA\n"
      "  reg-protect HKLM|HKCU KEY SDDL\n"
      "  standin FIELD...                 (a command to the stand-in engine)\n",
      stderr);
  return 2;
}

unsigned long long number(const wchar_t* text) { return std::wcstoull(text, nullptr, 0); }

// ---------------------------------------------------------------------------
// Windows

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 255);
  return name;
}

std::wstring title_of(HWND window) {
  wchar_t title[1024] = {};
  GetWindowTextW(window, title, 1023);
  return title;
}

std::string describe(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return "{\"hwnd\":" + std::to_string(reinterpret_cast<ULONG_PTR>(window)) +
         ",\"class\":" + json_string(class_of(window)) + ",\"title\":" + json_string(title_of(window)) +
         ",\"visible\":" + json_bool(IsWindowVisible(window)) + ",\"iconic\":" + json_bool(IsIconic(window)) +
         ",\"foreground\":" + json_bool(GetForegroundWindow() == window) +
         ",\"client\":[" + std::to_string(client.right - client.left) + "," +
         std::to_string(client.bottom - client.top) + "],\"pid\":" + std::to_string(pid) + "}";
}

struct Search {
  std::wstring window_class;
  const wchar_t* title;  // nullptr: any title
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (class_of(window) == search->window_class && (!search->title || title_of(window) == search->title))
    search->found.push_back(window);
  return TRUE;
}

// Every top-level window of the class (and title, when given).
std::vector<HWND> windows_of(const std::wstring& window_class, const wchar_t* title = nullptr) {
  Search search{window_class, title, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string describe_all(const std::vector<HWND>& windows) {
  std::string out = "[";
  for (size_t i = 0; i < windows.size(); ++i) out += (i ? "," : "") + describe(windows[i]);
  return out + "]";
}

bool any_visible(const std::vector<HWND>& windows) {
  for (HWND w : windows)
    if (IsWindowVisible(w)) return true;
  return false;
}

bool state_reached(const std::wstring& state, const std::vector<HWND>& windows) {
  if (state == L"exists") return !windows.empty();
  if (state == L"visible") return any_visible(windows);
  if (state == L"hidden") return !windows.empty() && !any_visible(windows);
  if (state == L"gone") return windows.empty();
  return false;
}

int find_window(int argc, wchar_t** argv) {
  if (argc < 3) return usage();
  auto windows = windows_of(argv[2], argc > 3 ? argv[3] : nullptr);
  if (windows.empty()) return fail("no window of that class");
  for (HWND w : windows) print(describe(w));
  return 0;
}

int wait_window(int argc, wchar_t** argv) {
  if (argc < 5) return usage();
  std::wstring state = argv[3];
  if (state != L"exists" && state != L"visible" && state != L"hidden" && state != L"gone") return usage();
  const wchar_t* title = argc > 5 ? argv[5] : nullptr;
  ULONGLONG deadline = GetTickCount64() + number(argv[4]);
  for (;;) {
    auto windows = windows_of(argv[2], title);
    if (state_reached(state, windows)) {
      for (HWND w : windows) print(describe(w));
      if (windows.empty()) print("{\"gone\":true}");
      return 0;
    }
    if (GetTickCount64() >= deadline)
      return fail("timed out waiting for the window to be " + hl_driver::utf8(state),
                  "\"seen\":" + describe_all(windows));
    Sleep(20);
  }
}

volatile LONG g_input_ended = 0;

DWORD WINAPI read_until_end(void*) {
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  InterlockedExchange(&g_input_ended, 1);
  return 0;
}

// Watches the class until its standard input ends (or at most DURATION_MS)
// and reports every window it saw, and whether each was ever visible: for
// "no window is ever shown".
int watch_window(int argc, wchar_t** argv) {
  if (argc < 4) return usage();
  ULONGLONG deadline = GetTickCount64() + number(argv[3]);
  std::map<HWND, bool> seen;  // window -> ever visible
  std::map<HWND, std::string> last;
  CloseHandle(CreateThread(nullptr, 0, read_until_end, nullptr, 0, nullptr));
  print("{\"watching\":true}");
  while (GetTickCount64() < deadline && !g_input_ended) {
    for (HWND w : windows_of(argv[2])) {
      seen[w] = seen[w] || IsWindowVisible(w);
      last[w] = describe(w);
    }
    Sleep(10);
  }
  for (auto& [window, visible] : seen)
    print("{\"window\":" + last[window] + ",\"ever_visible\":" + json_bool(visible) + "}");
  print("{\"watched\":" + std::to_string(seen.size()) + "}");
  return 0;
}

// Stays on the desktop until its standard input ends. Under wine the
// desktop's process (explorer /desktop) ends with the last process that uses
// the desktop and starts again with the next one; a test holds the desktop
// for its whole run, so that the program and every driver command find it
// running instead of starting it, and racing to start it, each time.
int hold() {
  GetDesktopWindow();
  print("{\"holding\":true}");
  read_until_end(nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// The tray icon and its menu

HWND tray_window(const std::wstring& identifier) { return FindWindowW((identifier + L"-tray").c_str(), nullptr); }

// What the notification area sends for a click on a classic (version 0)
// icon: the callback message, the icon's id, the mouse message.
int tray_click(int argc, wchar_t** argv) {
  if (argc < 4) return usage();
  HWND tray = tray_window(argv[2]);
  if (!tray) return fail("no tray window of class " + hl_driver::utf8(argv[2]) + "-tray");
  std::wstring button = argv[3];
  UINT down, up;
  if (button == L"left") {
    down = WM_LBUTTONDOWN;
    up = WM_LBUTTONUP;
  } else if (button == L"right") {
    down = WM_RBUTTONDOWN;
    up = WM_RBUTTONUP;
  } else {
    return usage();
  }
  // The shell lets the icon's owner take the foreground, as it does for a click.
  DWORD pid = 0;
  GetWindowThreadProcessId(tray, &pid);
  AllowSetForegroundWindow(pid);
  PostMessageW(tray, kTrayCallback, kTrayIconId, down);
  PostMessageW(tray, kTrayCallback, kTrayIconId, up);
  print("{\"clicked\":" + json_string(button) + ",\"tray\":" + std::to_string(reinterpret_cast<ULONG_PTR>(tray)) +
        "}");
  return 0;
}

HWND open_menu() {
  for (HWND w : windows_of(kMenuClass))
    if (IsWindowVisible(w)) return w;
  return nullptr;
}

HWND wait_menu(ULONGLONG timeout_ms) {
  ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    if (HWND menu = open_menu()) return menu;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(20);
  }
}

std::string g_description;

LRESULT CALLBACK answer_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data->dwData == kMenuDescription) {
      g_description.assign(static_cast<const char*>(data->lpData), data->cbData);
      return 1;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::wstring driver_folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

int menu(int argc, wchar_t** argv) {
  HWND menu_window = wait_menu(argc > 2 ? number(argv[2]) : 5000);
  if (!menu_window) return fail("no popup menu is open");
  DWORD pid = 0;
  DWORD thread = GetWindowThreadProcessId(menu_window, &pid);

  std::wstring hook_path = driver_folder() + L"hl-driver-hook.dll";
  HMODULE hook_module = LoadLibraryW(hook_path.c_str());
  if (!hook_module) return fail("hl-driver-hook.dll could not be loaded", "\"code\":" + std::to_string(GetLastError()));
  auto hook_proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(hook_module, kHookProcName)));
  HHOOK hook = hook_proc ? SetWindowsHookExW(WH_CALLWNDPROC, hook_proc, hook_module, thread) : nullptr;
  if (!hook) return fail("the menu hook could not be set", "\"code\":" + std::to_string(GetLastError()));

  WNDCLASSW answer_class{};
  answer_class.lpfnWndProc = answer_proc;
  answer_class.hInstance = GetModuleHandleW(nullptr);
  answer_class.lpszClassName = L"hl-test-driver-answer";
  RegisterClassW(&answer_class);
  HWND answer = CreateWindowExW(0, answer_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                answer_class.hInstance, nullptr);
  DWORD_PTR ignored = 0;
  LRESULT sent = SendMessageTimeoutW(menu_window, RegisterWindowMessageW(kDescribeMenuMessage),
                                     reinterpret_cast<WPARAM>(answer), 0, SMTO_NORMAL, 5000, &ignored);
  UnhookWindowsHookEx(hook);
  DestroyWindow(answer);
  if (!sent) return fail("the menu's thread did not answer", "\"code\":" + std::to_string(GetLastError()));
  if (g_description.empty()) return fail("the menu hook gave no description");
  print(g_description);
  return 0;
}

bool close_menu(ULONGLONG timeout_ms) {
  HWND menu_window = open_menu();
  if (!menu_window) return true;
  // What EndMenu does from inside the program: the menu's loop ends on it.
  PostMessageW(menu_window, WM_CANCELMODE, 0, 0);
  ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (open_menu()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(20);
  }
  return true;
}

int menu_close(int argc, wchar_t** argv) {
  if (!close_menu(argc > 2 ? number(argv[2]) : 5000)) return fail("the popup menu did not close");
  print("{\"closed\":true}");
  return 0;
}

// A choice arrives as WM_COMMAND at the tray window, as the menu sends it.
int menu_choose(int argc, wchar_t** argv) {
  if (argc < 4) return usage();
  HWND tray = tray_window(argv[2]);
  if (!tray) return fail("no tray window of class " + hl_driver::utf8(argv[2]) + "-tray");
  if (!close_menu(5000)) return fail("the popup menu did not close");
  auto id = static_cast<WORD>(number(argv[3]));
  PostMessageW(tray, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  print("{\"chosen\":" + std::to_string(id) + "}");
  return 0;
}

int close_window(int argc, wchar_t** argv) {
  if (argc < 3) return usage();
  auto window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(number(argv[2])));
  if (!IsWindow(window)) return fail("no such window");
  PostMessageW(window, WM_CLOSE, 0, 0);
  print("{\"closed\":" + std::to_string(reinterpret_cast<ULONG_PTR>(window)) + "}");
  return 0;
}

// What the title bar's minimise button sends.
int minimize_window(int argc, wchar_t** argv) {
  if (argc < 3) return usage();
  auto window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(number(argv[2])));
  if (!IsWindow(window)) return fail("no such window");
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  print("{\"minimized\":" + std::to_string(reinterpret_cast<ULONG_PTR>(window)) + "}");
  return 0;
}

// ---------------------------------------------------------------------------
// The single-instance hand-off

int copydata(int argc, wchar_t** argv) {
  if (argc < 6) return usage();
  HWND target = FindWindowW(argv[2], argv[3]);
  // A message-only window (the stand-in engine's) is found only among those.
  if (!target) target = FindWindowExW(HWND_MESSAGE, nullptr, argv[2], argv[3]);
  if (!target) return fail("no window with that class and title");
  std::vector<unsigned char> payload;
  std::wstring hex = argv[5];
  bool none = hex == L"none";
  if (!none) {
    if (hex.size() % 2) return usage();
    for (size_t i = 0; i < hex.size(); i += 2)
      payload.push_back(static_cast<unsigned char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  }
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(number(argv[4]));
  data.cbData = none ? 0 : static_cast<DWORD>(payload.size());
  data.lpData = none ? nullptr : payload.data();
  DWORD_PTR answer = 0;
  SetLastError(0);
  LRESULT sent =
      SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &answer);
  if (!sent) return fail("the hand-off was not handled", "\"code\":" + std::to_string(GetLastError()));
  print("{\"answer\":" + std::to_string(answer) + "}");
  return 0;
}

// The user's temporary folder as the system reports it to programs.
int temp_path() {
  wchar_t path[MAX_PATH + 1] = {};
  DWORD size = GetTempPathW(MAX_PATH + 1, path);
  if (size == 0 || size > MAX_PATH) return fail("GetTempPathW failed", "\"code\":" + std::to_string(GetLastError()));
  print("{\"temp\":" + json_string(std::wstring_view(path, size)) + "}");
  return 0;
}

// ---------------------------------------------------------------------------
// The registry

HKEY root_of(const std::wstring& name) {
  if (name == L"HKLM") return HKEY_LOCAL_MACHINE;
  if (name == L"HKCU") return HKEY_CURRENT_USER;
  return nullptr;
}

std::string hex_of(const BYTE* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (DWORD i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

int reg_get(int argc, wchar_t** argv) {
  if (argc < 5 || !root_of(argv[2])) return usage();
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root_of(argv[2]), argv[3], 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS) return fail("the key could not be opened", "\"code\":" + std::to_string(status));
  DWORD type = 0, size = 0;
  status = RegQueryValueExW(key, argv[4], nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size + 2);
  if (status == ERROR_SUCCESS) status = RegQueryValueExW(key, argv[4], nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail("the value could not be read", "\"code\":" + std::to_string(status));
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    print(std::string("{\"type\":\"") + (type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ") +
          "\",\"data\":" + json_string(text) + "}");
  } else if (type == REG_DWORD) {
    print("{\"type\":\"REG_DWORD\",\"data\":" + std::to_string(*reinterpret_cast<const DWORD*>(data.data())) + "}");
  } else {
    print(std::string("{\"type\":") + (type == REG_BINARY ? "\"REG_BINARY\"" : std::to_string(type)) +
          ",\"hex\":\"" + hex_of(data.data(), size) + "\"}");
  }
  return 0;
}

int reg_set(int argc, wchar_t** argv) {
  if (argc < 7 || !root_of(argv[2])) return usage();
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(root_of(argv[2]), argv[3], 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS) return fail("the key could not be created", "\"code\":" + std::to_string(status));
  std::wstring kind = argv[5], text = argv[6];
  if (kind == L"sz") {
    status = RegSetValueExW(key, argv[4], 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  } else if (kind == L"binary" && text.size() % 2 == 0) {
    std::vector<BYTE> bytes;
    for (size_t i = 0; i < text.size(); i += 2)
      bytes.push_back(static_cast<BYTE>(std::wcstoul(text.substr(i, 2).c_str(), nullptr, 16)));
    status = RegSetValueExW(key, argv[4], 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  } else {
    RegCloseKey(key);
    return usage();
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail("the value could not be set", "\"code\":" + std::to_string(status));
  print("{\"set\":true}");
  return 0;
}

// Replaces a key's access list (an SDDL text such as D:P(A;;KR;;;WD), read
// for everyone and nothing else), then reports whether the key can still be
// opened for writing.
int reg_protect(int argc, wchar_t** argv) {
  if (argc < 5 || !root_of(argv[2])) return usage();
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(root_of(argv[2]), argv[3], 0, nullptr, 0, WRITE_DAC | READ_CONTROL | KEY_WOW64_64KEY,
                                nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return fail("the key could not be opened", "\"code\":" + std::to_string(status));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(argv[4], SDDL_REVISION_1, &descriptor, nullptr)) {
    RegCloseKey(key);
    return fail("the SDDL text was refused", "\"code\":" + std::to_string(GetLastError()));
  }
  status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return fail("the access list was not set", "\"code\":" + std::to_string(status));
  HKEY writable = nullptr;
  LONG write_open = RegOpenKeyExW(root_of(argv[2]), argv[3], 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &writable);
  if (writable) RegCloseKey(writable);
  print("{\"protected\":true,\"write_open\":" + std::to_string(write_open) + "}");
  return 0;
}

// ---------------------------------------------------------------------------
// The stand-in engine

// A command to the stand-in engine inside the program (its message-only
// window, tests/windows/standin): the fields joined by TABs, each escaped as
// the stand-in's log escapes them, as UTF-8 in WM_COPYDATA "HLST". Prints
// whether the stand-in understood it.
int standin(int argc, wchar_t** argv) {
  if (argc < 3) return usage();
  std::wstring command;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command += L'\t';
    for (const wchar_t* c = argv[i]; *c; ++c) {
      switch (*c) {
        case L'\\': command += L"\\\\"; break;
        case L'\t': command += L"\\t"; break;
        case L'\n': command += L"\\n"; break;
        case L'\r': command += L"\\r"; break;
        default: command += *c;
      }
    }
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), bytes.data(), size, nullptr,
                      nullptr);
  COPYDATASTRUCT data{};
  data.dwData = 0x484C5354;  // "HLST"
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.data();
  // One such window for each thread of the program that called the engine.
  bool found = false;
  for (HWND window = nullptr;
       (window = FindWindowExW(HWND_MESSAGE, window, L"HarrowlightWebView2StandIn", nullptr)) != nullptr;) {
    found = true;
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &answer) &&
        answer) {
      print("{\"understood\":true}");
      return 0;
    }
  }
  return fail(found ? "the stand-in did not understand the command" : "no stand-in engine window");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return usage();
  std::wstring_view command = argv[1];
  if (command == L"find-window") return find_window(argc, argv);
  if (command == L"wait-window") return wait_window(argc, argv);
  if (command == L"watch-window") return watch_window(argc, argv);
  if (command == L"hold") return hold();
  if (command == L"tray-click") return tray_click(argc, argv);
  if (command == L"menu") return menu(argc, argv);
  if (command == L"menu-close") return menu_close(argc, argv);
  if (command == L"menu-choose") return menu_choose(argc, argv);
  if (command == L"close") return close_window(argc, argv);
  if (command == L"minimize") return minimize_window(argc, argv);
  if (command == L"copydata") return copydata(argc, argv);
  if (command == L"temp-path") return temp_path();
  if (command == L"reg-get") return reg_get(argc, argv);
  if (command == L"reg-set") return reg_set(argc, argv);
  if (command == L"reg-protect") return reg_protect(argc, argv);
  if (command == L"standin") return standin(argc, argv);
  return usage();
}
