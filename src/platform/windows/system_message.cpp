#include "platform/windows/system_message.h"

#include <cstdio>

#include "util/utf16.h"

namespace hl::platform::windows_backend {

std::string system_message(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::u16string text;
  if (length && message) text.assign(message, message + length);
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' || text.back() == u'.'))
    text.pop_back();
  char number[16];
  std::snprintf(number, sizeof number, code > 0xFFFF ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
  if (text.empty()) return std::string("error ") + number;
  return utf16::to_utf8(text) + " (" + number + ")";
}

}  // namespace hl::platform::windows_backend
