// A small program that takes the single-instance lock the way the program
// does, for the hand-off tests between two processes:
//
//   instance_probe.exe <identifier> <record file> [arguments...]
//
// A later start hands its arguments over and ends with status 0. The first
// instance appends one line per hand-off it hears to the record file: the
// working directory and each argument, hex-encoded UTF-8, separated by
// blanks; it ends with status 0 after a hand-off that carries "stop". Given
// "--late", it hears nothing until the event "<identifier>-go" is set, while
// it runs its messages, so that hand-offs wait for the handler.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/wide_text.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

void run_messages_until(HANDLE event) {
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace hl::platform::windows_backend;
  const std::vector<std::string> args = utf8_arguments(argc, argv);
  if (args.size() < 3) return 2;
  const std::string identifier = args[1];
  const std::wstring record = argv[2];
  bool late = false;
  for (std::size_t i = 3; i < args.size(); ++i) late = late || args[i] == "--late";

  auto instance = hl::platform::acquire_instance_lock(identifier, args);
  if (!instance) return 3;
  if (instance->second_start) return 0;

  if (late) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, wide_from_utf8(identifier + "-go").c_str());
    run_messages_until(go);
    CloseHandle(go);
  }
  instance->lock->on_second_start([&](const std::vector<std::string>& later, const std::string& cwd,
                                      const hl::platform::Activation&) {
    std::string line = hex(cwd);
    bool stop = false;
    for (const std::string& arg : later) {
      line += " " + hex(arg);
      stop = stop || arg == "stop";
    }
    line += "\n";
    if (FILE* file = _wfopen(record.c_str(), L"ab")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
    if (stop) PostQuitMessage(0);
  });
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  instance->lock->release();
  return 0;
}
