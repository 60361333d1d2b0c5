#include "platform/windows/system_message.h"

#include <cstdio>

#include "util/utf16.h"

namespace hl::platform::windows_backend {
namespace {

// Texts for the codes of the Windows Runtime's activation that a system may
// have no message for (wine has none for these).
const char* known_text(DWORD code) {
  switch (code) {
    case 0x80040154: return "Class not registered";  // REGDB_E_CLASSNOTREG
    case 0x80004002: return "No such interface supported";  // E_NOINTERFACE
    case 0x80004001: return "Not implemented";  // E_NOTIMPL
    case 0x800401F0: return "CoInitialize has not been called";  // CO_E_NOTINITIALIZED
    default: return nullptr;
  }
}

}  // namespace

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
  if (text.empty()) {
    const char* known = known_text(code);
    if (!known) return std::string("error ") + number;
    return std::string(known) + " (" + number + ")";
  }
  return utf16::to_utf8(text) + " (" + number + ")";
}

}  // namespace hl::platform::windows_backend
