#pragma once
// Reading the package kind marker: a fixed-size section of the executable
// that the packaging step rewrites in place, holding a NUL-padded word.
#include <cstddef>
#include <string>

namespace hl::platform {

// The marker's word. The bytes are read through a volatile pointer so that
// the compiler cannot fold in the value the build wrote.
inline std::string read_package_marker(const volatile char* bytes, std::size_t size) {
  std::string kind;
  for (std::size_t i = 0; i < size && bytes[i] != '\0'; ++i) kind.push_back(bytes[i]);
  return kind;
}

}  // namespace hl::platform
