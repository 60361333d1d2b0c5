#include "platform/windows/opener.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {

Result<void> ShellOpener::open(const std::string& address) {
  // No verb: the shell runs the address's default one, as a double click
  // would. Only http, https and mailto addresses come here (the navigation
  // policy sends nothing else), so no file or program is started by name.
  HINSTANCE started = ShellExecuteW(nullptr, nullptr, wide_from_utf8(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // The result is an integer dressed as a handle: above 32 means started.
  const auto code = reinterpret_cast<std::intptr_t>(started);
  if (code > 32) return {};
  return make_error("ShellExecuteW could not open the address (" + std::to_string(code) + ")");
}

}  // namespace hl::platform::windows_backend
