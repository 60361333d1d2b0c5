// The Windows system services under wine: the startup failure's decision,
// the known folders, the program's own path, and the single-instance lock,
// in this process and between two processes of instance_probe.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "persist/handoff.h"
#include "platform/platform.h"
#include "platform/windows/opener.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/startup_failure.h"
#include "platform/windows/updater.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

using namespace std::chrono_literals;

TEST(StartupFailure, AMessageBoxOnlyWhereTheStandardErrorReachesNobody) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> type;
    bool box;
  } cases[] = {
      {"no handle (Explorer, Start menu, Run key)", std::nullopt, true},
      {"a handle of unknown type", kFileTypeUnknown, true},
      {"a disk file", kFileTypeDisk, false},
      {"a console or a character device", kFileTypeChar, false},
      {"a pipe", kFileTypePipe, false},
      {"a remote file", 0x8000u, false},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_failure_needs_message_box(c.type), c.box) << c.name;
}

TEST(KnownFolders, StateRoamsAndTheEngineProfileStaysLocal) {
  KnownFolderPaths paths("cloud.harrowlight.desktop");
  auto roaming = paths.app_data_dir();
  auto local = paths.web_data_dir();
  ASSERT_TRUE(roaming && local);
  // Each row pairs a GetFileType result, or no handle at all, with whether a box is expected: only
  // the no-handle and unknown-type rows expect one, so any type the system names (disk, character,
  // pipe, or the raw remote value) keeps the failure on the standard error.
  wchar_t appdata[MAX_PATH], localappdata[MAX_PATH];
  ASSERT_TRUE(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH));
  ASSERT_TRUE(GetEnvironmentVariableW(L"LOCALAPPDATA", localappdata, MAX_PATH));
  EXPECT_EQ(*roaming, utf8_from_wide(appdata) + "\\cloud.harrowlight.desktop");
  EXPECT_EQ(*local, utf8_from_wide(localappdata) + "\\cloud.harrowlight.desktop\\WebView2");
}

TEST(RunningExecutable, IsTheAbsolutePathOfThisFile) {
  auto exe = running_executable();
  ASSERT_TRUE(exe) << exe.error().message;
  EXPECT_EQ(exe->substr(1, 2), ":\\");
  EXPECT_TRUE(exe->ends_with("\\unit_windows_system.exe")) << *exe;
}

TEST(TemporaryDirectory, IsTheUsersAsTheSystemReportsIt) {
  auto temp = temporary_directory();
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->back(), '\\');
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(wide_from_utf8(*temp))));
}

// ---- The single-instance lock in one process: a later start's window
// search finds this thread's own window, and its message is handled at once.

std::string unique_identifier(const char* what) {
  // The process id keeps runs in other processes apart, and each test's own `what` keeps the tests
  // of this process from sharing a lock, mutex or window.
  return std::string("test.instance.") + what + "." + std::to_string(GetCurrentProcessId());
}

// One hand-off as the second-start handler received it.
struct Heard {
  std::vector<std::string> args;
  std::string cwd;
};

// Runs this thread's waiting messages.
void run_messages() {
  // PeekMessageW does not block, so this returns as soon as the queue is empty; queued hand-offs
  // only reach the handler through a loop like this one.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

HWND find_hand_off_window(const std::string& identifier) {
  // The class and title come from instance_names, the same derivation the lock uses, so the search
  // finds exactly the window acquire_instance_lock created.
  auto names = instance_names(identifier);
  return FindWindowW(names.window_class.c_str(), names.window_title.c_str());
}

LRESULT send_copy_data(HWND window, ULONG_PTR format, const void* data, DWORD size) {
  // COPYDATASTRUCT takes a non-const pointer, hence the cast; SendMessageW waits for the window
  // procedure, so `data` only has to outlive the call, and the window's answer is returned.
  COPYDATASTRUCT copy{format, size, const_cast<void*>(data)};
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

TEST(SingleInstance, TheFirstStartHoldsTheMutexAndAVisibleNeverActivatedWindow) {
  const std::string id = unique_identifier("names");
  auto first = acquire_instance_lock(id, {"a.exe"});
  ASSERT_TRUE(first && !first->second_start && first->lock);
  HWND window = find_hand_off_window(id);
  ASSERT_TRUE(window);
  EXPECT_EQ(GetParent(window), nullptr);
  // Only the popup and visible bits are compared; other style bits may be set.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & (WS_POPUP | WS_VISIBLE), DWORD(WS_POPUP | WS_VISIBLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  for (DWORD style : {DWORD(WS_EX_NOACTIVATE), DWORD(WS_EX_LAYERED), DWORD(WS_EX_TOOLWINDOW), DWORD(WS_EX_TRANSPARENT)})
    EXPECT_TRUE(extended & style) << std::hex << style;
  RECT bounds{};
  GetWindowRect(window, &bounds);
  // The window has no area: its rectangle is zero wide and zero high.
  EXPECT_EQ(bounds.right - bounds.left, 0);
  EXPECT_EQ(bounds.bottom - bounds.top, 0);
  // SYNCHRONIZE is enough to prove the mutex named after the identifier plus "-sim" exists; the
  // handle is closed so this test holds no extra reference to it.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide_from_utf8(id + "-sim").c_str());
  EXPECT_TRUE(mutex);
  if (mutex) CloseHandle(mutex);
}

TEST(SingleInstance, TheWindowReadsBothFormatsAndAnswersEveryMessage) {
  const std::string id = unique_identifier("formats");
  auto first = acquire_instance_lock(id, {"a.exe"});
  ASSERT_TRUE(first && first->lock);
  std::vector<Heard> heard;
  first->lock->on_second_start(
      [&](const std::vector<std::string>& args, const std::string& cwd, const Activation&) { heard.push_back({args, cwd}); });
  // SendMessageW to a window of the calling thread runs its procedure directly, so the sends below
  // are handled without a loop; this only empties whatever is already waiting.
  run_messages();
  HWND window = find_hand_off_window(id);
  ASSERT_TRUE(window);

  const std::string current = persist::encode_hand_off("C:\\w", std::vector<std::string>{"p.exe", "", "--hidden"});
  // The explicit length of 22 keeps the embedded NUL and "ignored|y" in the data; the expected
  // result shows the older bar-separated format stops reading at that NUL, giving "q.exe" and "x".
  const std::string bars = std::string("C:\\b|q.exe|x\0ignored|y", 22);
  // Built by hand as the parser reads format 1543: directory, NUL, arguments, with the byte 0xFF
  // making the directory invalid UTF-8.
  const std::string invalid = std::string("C:\\\xff") + '\0' + "p.exe";
  EXPECT_EQ(send_copy_data(window, 1543, current.data(), static_cast<DWORD>(current.size())), 1);
  EXPECT_EQ(send_copy_data(window, 1542, bars.data(), static_cast<DWORD>(bars.size())), 1);
  EXPECT_EQ(send_copy_data(window, 1543, invalid.data(), static_cast<DWORD>(invalid.size())), 1);
  EXPECT_EQ(send_copy_data(window, 1543, nullptr, 0), 1);
  // Other formats, the Linux addition among them, are answered and ignored.
  for (ULONG_PTR other : {0ull, 1544ull, 7ull})
    EXPECT_EQ(send_copy_data(window, other, current.data(), static_cast<DWORD>(current.size())), 1) << other;

  // Four deliveries: the three payloads and the empty message, while the other formats, though
  // answered with 1, never reach the handler.
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0].cwd, "C:\\w");
  EXPECT_EQ(heard[0].args, (std::vector<std::string>{"p.exe", "", "--hidden"}));
  EXPECT_EQ(heard[1].cwd, "C:\\b");
  EXPECT_EQ(heard[1].args, (std::vector<std::string>{"q.exe", "x"}));
  // The invalid byte 0xFF comes out as U+FFFD, whose UTF-8 is EF BF BD.
  EXPECT_EQ(heard[2].cwd, "C:\\\xEF\xBF\xBD");
  EXPECT_EQ(heard[2].args, std::vector<std::string>{"p.exe"});
  // A message without data is still a hand-off, with an empty directory and no arguments.
  EXPECT_EQ(heard[3].cwd, "");
  EXPECT_TRUE(heard[3].args.empty());
}

TEST(SingleInstance, ALaterStartHandsOverAndEnds) {
  const std::string id = unique_identifier("later");
  auto first = acquire_instance_lock(id, {"a.exe"});
  ASSERT_TRUE(first && first->lock);
  std::vector<Heard> heard;
  first->lock->on_second_start(
      [&](const std::vector<std::string>& args, const std::string& cwd, const Activation&) { heard.push_back({args, cwd}); });
  run_messages();
  auto later = acquire_instance_lock(id, {"b.exe", "--hidden", "한글 \xF0\x9F\x98\x80"});
  ASSERT_TRUE(later);
  // A later start reports second_start and holds no lock; it has handed its arguments to the
  // window and is expected to end.
  EXPECT_TRUE(later->second_start);
  EXPECT_FALSE(later->lock);
  // Exactly one delivery and no run_messages call: the handler runs within acquire_instance_lock
  // because the window belongs to this thread.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].args, (std::vector<std::string>{"b.exe", "--hidden", "한글 \xF0\x9F\x98\x80"}));
  // The directory sent is the later start's current directory, read when it starts.
  EXPECT_EQ(heard[0].cwd, current_directory());
}

TEST(SingleInstance, HandOffsBeforeTheHandlerWaitForItInOrderAtMostSixteen) {
  const std::string id = unique_identifier("kept");
  auto first = acquire_instance_lock(id, {"a.exe"});
  ASSERT_TRUE(first && first->lock);
  // Eighteen starts before any handler exists, two more than the sixteen kept.
  for (int i = 0; i < 18; ++i) {
    auto later = acquire_instance_lock(id, {"b.exe", std::to_string(i)});
    ASSERT_TRUE(later && later->second_start);
  }
  std::vector<std::string> heard;
  first->lock->on_second_start(
      [&](const std::vector<std::string>& args, const std::string&, const Activation&) { heard.push_back(args.at(1)); });
  // Not from inside on_second_start: from the loop.
  EXPECT_TRUE(heard.empty());
  // The queued hand-offs arrive only here, from the message loop, oldest first.
  run_messages();
  std::vector<std::string> expected;
  // Only "0" to "15" are expected: the starts numbered 16 and 17 came after sixteen were waiting
  // and are dropped.
  for (int i = 0; i < 16; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(heard, expected);
  // With the handler set, a later start is heard at once.
  auto later = acquire_instance_lock(id, {"b.exe", "now"});
  ASSERT_TRUE(later && later->second_start);
  // Once the handler is set nothing is queued, so "now" arrives during acquire_instance_lock
  // itself.
  EXPECT_EQ(heard.back(), "now");
}

TEST(SingleInstance, AReleasedLockIsTakenByTheNextStartAndComesBackOnlyWhenFree) {
  const std::string id = unique_identifier("release");
  auto first = acquire_instance_lock(id, {"a.exe"});
  ASSERT_TRUE(first && first->lock);
  int heard = 0;
  first->lock->on_second_start([&](const std::vector<std::string>&, const std::string&, const Activation&) { ++heard; });
  first->lock->release();
  // release takes the hand-off window away along with the mutex.
  EXPECT_EQ(find_hand_off_window(id), nullptr);
  // The next start, on a thread of its own (a mutex is its owning thread's
  // to take again), is a first instance; meanwhile the lock cannot come back.
  std::promise<bool> taken;
  std::promise<void> ended;
  std::thread next([&] {
    auto start = acquire_instance_lock(id, {"c.exe"});
    // The result is reported before waiting so the main thread can try reacquire while this thread
    // still holds the lock.
    taken.set_value(start && !start->second_start && start->lock);
    // Keeps the thread, and with it `start` and its lock, alive until the main thread has seen
    // reacquire fail.
    ended.get_future().wait();
  });
  // Blocks until the other thread has taken the lock, so the reacquire below is sure to meet a
  // held mutex.
  EXPECT_TRUE(taken.get_future().get());
  EXPECT_FALSE(first->lock->reacquire());
  ended.set_value();
  // `start` is destroyed when the lambda returns, so after join the lock is free again.
  next.join();
  // That instance has ended: the lock comes back, handler and all.
  EXPECT_TRUE(first->lock->reacquire());
  EXPECT_NE(find_hand_off_window(id), nullptr);
  auto later = acquire_instance_lock(id, {"d.exe"});
  ASSERT_TRUE(later && later->second_start);
  // One call, from d.exe: the handler survived release and reacquire, and c.exe, a first instance,
  // handed nothing over.
  EXPECT_EQ(heard, 1);
}

// ---- Between two processes: the program's own conversion of its command
// line, and the message crossing from one process to the other.

std::filesystem::path this_folder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // GetModuleFileNameW returns the length without the NUL; the parent folder is where the probe
  // and recorder executables are looked for.
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// Quoting keeps an argument with spaces as one argument on the command line.
std::wstring quoted(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// Starts the probe with these arguments (after its path) in `cwd`.
HANDLE start_probe(const std::vector<std::wstring>& args, const std::filesystem::path& cwd) {
  const std::wstring probe = (this_folder() / L"instance_probe.exe").wstring();
  std::wstring command_line = quoted(probe);
  for (const auto& arg : args) command_line += L" " + quoted(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so a mutable buffer is passed; the quoted probe
  // path is repeated first as the child's own argv[0], handles are not inherited and `cwd` becomes
  // its current directory.
  if (!CreateProcessW(probe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.c_str(), &startup,
                      &process))
    return nullptr;
  // Only the process handle is needed; the caller must hand it to finish, which closes it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

// The probe's exit status, or -1 when it has not ended within the deadline.
long finish(HANDLE process, DWORD deadline_ms = 30000) {
  long status = -1;
  if (WaitForSingleObject(process, deadline_ms) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    status = static_cast<long>(code);
  } else {
    // A probe past its deadline is killed with status 99 so no probe outlives the test, and the
    // result stays -1.
    TerminateProcess(process, 99);
  }
  CloseHandle(process);
  return status;
}

HWND wait_for_window(const std::string& identifier) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The window's appearance is the sign that the probe holds the lock and can take hand-offs;
    // checked every 10 ms for up to 30 seconds.
    if (HWND window = find_hand_off_window(identifier)) return window;
    Sleep(10);
  }
  return nullptr;
}

std::string unhex(const std::string& text) {
  // A lone "-" stands for an empty field, which whitespace-separated text could not otherwise
  // carry.
  if (text == "-") return "";
  std::string out;
  // Two hex digits per byte, for example "4142" becomes "AB"; a trailing odd digit is ignored.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// The records the first instance wrote: one per hand-off, directory first.
std::vector<std::vector<std::string>> read_records(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> records;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  // A missing file reads as no records; a line of just "-" becomes the single empty field, as with
  // the empty message.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> record;
    std::string field;
    while (fields >> field) record.push_back(unhex(field));
    records.push_back(record);
  }
  return records;
}

// The lines of a file, each as one field.
std::vector<std::vector<std::string>> read_lines(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back({line});
  return lines;
}

class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process and the test, so two tests never share records, and it
    // is emptied first so leftovers from an earlier run cannot be read as records.
    folder_ = std::filesystem::temp_directory_path() / (L"hl-instance-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                                        wide_from_utf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    record_ = folder_ / L"record.txt";
  }
  void TearDown() override {
    std::error_code ignored;
    // Errors are ignored so a file still open elsewhere does not fail the test at teardown.
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_, record_;
};

TEST_F(TwoProcesses, ALaterStartsArgumentsAndFolderArriveAsItGotThem) {
  const std::string id = unique_identifier("processes");
  const std::wstring wid = wide_from_utf8(id);
  HANDLE first = start_probe({wid, record_.wstring()}, folder_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_for_window(id));

  // A folder and arguments outside the basic multilingual plane, and an
  // unpaired surrogate, which the program reads as U+FFFD.
  const std::filesystem::path odd_folder = folder_ / L"폴더 \U0001F600";
  std::filesystem::create_directories(odd_folder);
  const std::wstring lone(1, wchar_t(0xD800));
  // The second probe must hand off and exit with 0; finish waits for it, so its record is written
  // before the messages below.
  EXPECT_EQ(finish(start_probe({wid, record_.wstring(), L"--hidden", L"한글 \U0001F600", L"a" + lone + L"b"}, odd_folder)), 0);
  // A message straight from this process: the older format, another
  // format, and one without data.
  HWND window = find_hand_off_window(id);
  const std::string bars = "C:\\old|x.exe|--hidden";
  DWORD_PTR answer = 0;
  COPYDATASTRUCT old_format{1542, static_cast<DWORD>(bars.size()), const_cast<char*>(bars.data())};
  // The timeout of 10 seconds keeps an unresponsive probe from hanging the test; a nonzero return
  // means the window answered, and `answer` holds its result.
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&old_format), SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(answer, 1u);
  COPYDATASTRUCT other{4242, static_cast<DWORD>(bars.size()), const_cast<char*>(bars.data())};
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other), SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(answer, 1u);
  COPYDATASTRUCT empty{1543, 0, nullptr};
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty), SMTO_NORMAL, 10000, &answer));
  EXPECT_EQ(answer, 1u);
  // A third start whose last argument is "stop"; after it the first probe is expected to end with
  // status 0.
  EXPECT_EQ(finish(start_probe({wid, record_.wstring(), L"stop"}, folder_)), 0);
  EXPECT_EQ(finish(first), 0);

  const std::string probe = utf8_from_wide((this_folder() / L"instance_probe.exe").wstring());
  const std::string record = utf8_from_wide(record_.wstring());
  auto records = read_records(record_);
  ASSERT_EQ(records.size(), 4u);
  // The first record is the later probe's whole command line as the program converted it: its
  // folder, its own path, the identifier, the record file, then the arguments, with the lone
  // surrogate as EF BF BD between "a" and "b".
  EXPECT_EQ(records[0], (std::vector<std::string>{utf8_from_wide(odd_folder.wstring()), probe, id, record, "--hidden",
                                                  "한글 \xF0\x9F\x98\x80", "a\xEF\xBF\xBD" "b"}));
  EXPECT_EQ(records[1], (std::vector<std::string>{"C:\\old", "x.exe", "--hidden"}));
  // Format 4242 left no record, and the message without data became the single empty field.
  EXPECT_EQ(records[2], std::vector<std::string>{""});
  EXPECT_EQ(records[3], (std::vector<std::string>{utf8_from_wide(folder_.wstring()), probe, id, record, "stop"}));
}

TEST_F(TwoProcesses, HandOffsWhileTheFirstIsStillStartingWaitForItsHandler) {
  const std::string id = unique_identifier("starting");
  const std::wstring wid = wide_from_utf8(id);
  // A manual-reset event, created unset before the first probe starts, named after the identifier
  // plus "-go".
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, wide_from_utf8(id + "-go").c_str());
  ASSERT_TRUE(go);
  HANDLE first = start_probe({wid, record_.wstring(), L"--late"}, folder_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_for_window(id));
  // This start ends while the first probe is still waiting on the event; its hand-off must be kept
  // until the handler exists.
  EXPECT_EQ(finish(start_probe({wid, record_.wstring(), L"early"}, folder_)), 0);
  SetEvent(go);
  EXPECT_EQ(finish(start_probe({wid, record_.wstring(), L"stop"}, folder_)), 0);
  EXPECT_EQ(finish(first), 0);
  CloseHandle(go);
  auto records = read_records(record_);
  // "early" comes before "stop", so the kept hand-off was delivered first and none was lost.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].back(), "early");
  EXPECT_EQ(records[1].back(), "stop");
}

TEST_F(TwoProcesses, ASecondStartWithNobodyListeningEndsAfterItsSearch) {
  // The mutex is held, but no hand-off window ever appears.
  const std::string id = unique_identifier("silent");
  // Owning the mutex under the lock's name makes the probe a second start, but there is no window
  // to find.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide_from_utf8(id + "-sim").c_str());
  ASSERT_TRUE(mutex);
  EXPECT_EQ(finish(start_probe({wide_from_utf8(id), record_.wstring()}, folder_)), 0);
  // The probe ends with 0 after its search and writes no record.
  EXPECT_FALSE(std::filesystem::exists(record_));
  CloseHandle(mutex);
}

// ---- The opener: the address goes to the command the system has for its
// scheme, through the default verb. A scheme of the test's own, so that no
// browser of the machine is ever started.

class Opener : public TwoProcesses {
 protected:
  void SetUp() override {
    TwoProcesses::SetUp();
    scheme_ = L"hl-opener-test-" + std::to_wstring(GetCurrentProcessId());
    // Under HKLM\Software\Classes the scheme is seen by the whole system, so the test needs write
    // access to that key.
    const std::wstring key = L"Software\\Classes\\" + scheme_;
    const std::wstring command = quoted((this_folder() / L"open_recorder.exe").wstring()) + L" " +
                                 quoted(record_.wstring()) + L" \"%1\"";
    // The empty "URL Protocol" value is what marks the key as a URL scheme.
    ASSERT_TRUE(set_text(key, L"URL Protocol", L""));
    // A null name sets the key's default value, the command the open verb runs.
    ASSERT_TRUE(set_text(key + L"\\shell\\open\\command", nullptr, command));
  }
  void TearDown() override {
    // RegDeleteTreeW removes the scheme key and everything under it.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + scheme_).c_str());
    TwoProcesses::TearDown();
  }
  static bool set_text(const std::wstring& key, const wchar_t* name, const std::wstring& text) {
    HKEY opened = nullptr;
    // RegCreateKeyExW opens the key if it exists and creates it otherwise; any nonzero status is a
    // failure.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr))
      return false;
    // The size is in bytes and counts the terminating NUL, so "ab" is stored as (2 + 1) * 2 = 6
    // bytes.
    LSTATUS status = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return status == ERROR_SUCCESS;
  }
  std::wstring scheme_;
};

TEST_F(Opener, HandsTheAddressToTheSchemesProgram) {
  // Percent escapes, a query and a fragment must reach the program unchanged as one argument.
  const std::string address = utf8_from_wide(scheme_) + "://host/path?q=%ED%95%9C&x=1#f";
  ShellOpener opener;
  auto opened = opener.open(address);
  ASSERT_TRUE(opened) << opened.error().message;
  // The program runs on its own: wait for its record.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<std::vector<std::string>> records;
  while (std::chrono::steady_clock::now() < deadline) {
    records = read_lines(record_);
    if (!records.empty()) break;
    Sleep(20);
  }
  ASSERT_EQ(records.size(), 1u);
  // The recorder's one line must be the address exactly as it was given to open.
  EXPECT_EQ(records[0][0], address);
}

}  // namespace
}  // namespace hl::platform::windows_backend
