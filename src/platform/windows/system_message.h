#pragma once
// The system's own text for an error code (a Win32 error or an HRESULT).
#include <windows.h>

#include <string>

namespace hl::platform::windows_backend {

// The message in the user's language without its line end, followed by the
// code: "Class not registered (0x80040154)"; just the code when the system
// has no text for it.
std::string system_message(DWORD code);

}  // namespace hl::platform::windows_backend
