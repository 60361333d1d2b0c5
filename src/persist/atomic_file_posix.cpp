#include "persist/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace hl::persist {
namespace {

Error system_error(std::string_view what) {
  return make_error(std::string(what) + ": " + std::strerror(errno));
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<void> replace_file(const std::string& path, std::string_view text) {
  // One fixed temporary name: only the single running instance writes here,
  // and an interrupted write's leftover is cleared by the next one.
  const std::string temporary = path + ".tmp";
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return system_error("remove leftover temporary file");
  // O_EXCL: never write through whatever else appears at the name meanwhile.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return system_error("create temporary file");
  Result<void> result;
  if (!write_all(fd, text) || ::fsync(fd) != 0) result = system_error("write temporary file");
  if (::close(fd) != 0 && result) result = system_error("close temporary file");
  if (result && ::rename(temporary.c_str(), path.c_str()) != 0) result = system_error("replace file");
  if (!result) {
    ::unlink(temporary.c_str());
    return result;
  }
  // The rename itself reaches the disk with the folder's next flush. The new
  // content is complete either way, so a failure here changes nothing.
  std::string folder = std::filesystem::path(path).parent_path().string();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace hl::persist
