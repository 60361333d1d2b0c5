#pragma once
// How the program tells the user that it could not start. The line goes to
// the standard error stream, as on every system; a program started from
// Explorer, the Start menu or the Run key has no standard error at all, and
// there the same text is also shown in a message box, so that a failed start
// is not silent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hl::platform::windows_backend {

// GetFileType's answers (winbase.h values).
inline constexpr std::uint32_t kFileTypeUnknown = 0;  // FILE_TYPE_UNKNOWN
inline constexpr std::uint32_t kFileTypeDisk = 1;     // FILE_TYPE_DISK
inline constexpr std::uint32_t kFileTypeChar = 2;     // FILE_TYPE_CHAR: a console or a device
inline constexpr std::uint32_t kFileTypePipe = 3;     // FILE_TYPE_PIPE

// Whether the failure is also shown in a message box, given the file type of
// the standard error handle, or nothing when the process has no such handle
// (GetStdHandle answered null or INVALID_HANDLE_VALUE). A handle of unknown
// type reaches nobody either.
bool startup_failure_needs_message_box(std::optional<std::uint32_t> standard_error_type);

// Writes `text` (the shell's startup failure text) and a line feed, as the
// program ends its lines on Linux too, to the standard error handle; shows
// the text in a message box where the decision above asks for it; answers
// the exit status of a failed start (1).
int report_startup_failure(std::string_view text);

// Writes text to the standard output handle when the process has one (a GUI
// program started from a console without redirection has none). Whether all
// of it was written.
bool write_standard_output(std::string_view text);

}  // namespace hl::platform::windows_backend
