// Stands in for the user's browser in the opener's test: registered as the
// open command of a test scheme, it appends the address it was given to a
// file.   open_recorder.exe <record file> <address>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::string line = hl::platform::windows_backend::utf8_from_wide(argv[2]) + "\n";
  FILE* file = _wfopen(argv[1], L"ab");
  if (!file) return 3;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
  return 0;
}
