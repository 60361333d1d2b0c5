// Starts a program with a command line given exactly: the first line of the
// UTF-8 file named by the only argument, as CreateProcessW receives it.
// Waits for the program and passes its exit status on. The installer tests
// use it to hand an installer the very text the updater would.
#include <windows.h>
#include <stdio.h>
#include <string.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 120;
  FILE* in = _wfopen(argv[1], L"rb");
  if (!in) return 121;
  static char text[32768];
  size_t n = fread(text, 1, sizeof text - 1, in);
  fclose(in);
  text[n] = 0;
  char* end = strpbrk(text, "\r\n");
  if (end) *end = 0;
  static wchar_t line[32768];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, line, 32768) <= 0) return 122;
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 123;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 124;
  GetExitCodeProcess(pi.hProcess, &status);
  return (int)status;
}
