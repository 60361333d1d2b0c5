/*
 * Tells the user that the program could not start: the text and a line feed go to standard error,
 * and a message box shows it too when that handle is missing or of unknown type. Standard output
 * is written through the same helper, which writes in pieces until all of the text is out.
 */
#include "platform/windows/startup_failure.h"

#include <windows.h>

#include <string>

#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// The handle, or null when the process has none.
HANDLE standard_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool write_all(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    // Pieces of at most 0x10000000 bytes keep each size within a DWORD; a write that moves nothing
    // fails rather than looping forever.
    const DWORD piece = text.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(text.size());
    if (!WriteFile(handle, text.data(), piece, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool startup_failure_needs_message_box(std::optional<std::uint32_t> standard_error_type) {
  return !standard_error_type || *standard_error_type == kFileTypeUnknown;
}

int report_startup_failure(std::string_view text) {
  HANDLE error = standard_handle(STD_ERROR_HANDLE);
  std::optional<std::uint32_t> type;
  if (error) {
    type = GetFileType(error);
    write_all(error, std::string(text) + "\n");
  }
  if (startup_failure_needs_message_box(type))
    MessageBoxW(nullptr, wide_from_utf8(text).c_str(), L"Harrowlight", MB_OK | MB_ICONERROR);
  // The exit status is 1 whether or not the line was written.
  return 1;
}

bool write_standard_output(std::string_view text) {
  HANDLE output = standard_handle(STD_OUTPUT_HANDLE);
  return output && write_all(output, text);
}

}  // namespace hl::platform::windows_backend
