#include "platform/windows/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// The known folder's path as UTF-8, or nothing when the system has none.
std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::string> folder;
  if (SUCCEEDED(result) && path && *path) folder = utf8_from_wide(path);
  // The buffer is the caller's to free even when the call failed.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::string> KnownFolderPaths::app_data_dir() {
  auto roaming = known_folder(FOLDERID_RoamingAppData);
  if (!roaming) return std::nullopt;
  return *roaming + "\\" + identifier_;
}

std::optional<std::string> KnownFolderPaths::web_data_dir() {
  auto local = known_folder(FOLDERID_LocalAppData);
  if (!local) return std::nullopt;
  return *local + "\\" + identifier_ + "\\WebView2";
}

}  // namespace hl::platform::windows_backend
