#include "shell/markers.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace hl::shell {

bool mark_first_time(const std::optional<std::string>& dir, std::string_view name) {
  if (!dir || dir->empty()) return false;
  namespace fs = std::filesystem;
  fs::path path = fs::path(*dir) / name;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return false;
  fs::create_directories(*dir, ec);  // a failure shows when the file is written
  // "x": never write through anything that appeared at the path meanwhile.
  std::FILE* f = std::fopen(path.c_str(), "wx");
  if (!f) return false;
  bool written = std::fputc('1', f) != EOF;
  if (std::fclose(f) != 0) written = false;
  return written;
}

}  // namespace hl::shell
