#pragma once
// The UTF-16 texts of the system's wide calls and the UTF-8 the rest of the
// program speaks (util/utf16.h does the conversion; on Windows wchar_t is a
// UTF-16 code unit). Neither direction fails: what is ill formed arrives as
// U+FFFD.
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf16.h"

namespace hl::platform::windows_backend {

inline std::wstring wide_from_utf8(std::string_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::u16string converted = utf16::from_utf8(text);
  return std::wstring(converted.begin(), converted.end());
}

inline std::string utf8_from_wide(std::wstring_view text) {
  return utf16::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The process's arguments as wmain received them, program path first.
inline std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(utf8_from_wide(argv[i]));
  return args;
}

}  // namespace hl::platform::windows_backend
