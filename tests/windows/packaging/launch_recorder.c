// Stands in for harrowlight.exe in the installer tests: records the
// arguments it was started with, one per line in UTF-8, in "launched.txt"
// beside itself, so that a test can see what an installer passed on.
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

// The package kind marker, as in the program, for the packaging step to
// rewrite.
__attribute__((section(".hlkind"), used)) const char package_kind[16] = "unknown";

int wmain(void) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (!slash || (size_t)(slash - path) + 14 >= MAX_PATH) return 2;
  wcscpy(slash + 1, L"launched.txt");
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  FILE* out = _wfopen(path, L"wb");
  if (!out) return 2;
  for (int i = 1; i < argc; ++i) {
    char utf8[4096];
    int len = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, NULL, NULL);
    if (len <= 0) return 2;
    fprintf(out, "%s\n", utf8);
  }
  fprintf(out, "end\n");
  return fclose(out) == 0 ? 0 : 2;
}
