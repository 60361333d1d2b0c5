/*
 * Provides the Windows updater service. Two helpers read the temporary directory and environment
 * variables as UTF-8. download_and_place stores the download under the temporary directory and
 * keeps it only when it is an NSIS or MSI installer. hand_off gets a file and parameters from
 * update::windows_hand_off and starts them through the shell's open verb.
 */
#include "platform/windows/updater.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/windows/wide_text.h"
#include "update/download.h"
#include "util/files.h"

namespace hl::platform::windows_backend {
namespace {

update::HttpOptions options_for(const std::string& version) {
  update::HttpOptions options;
  options.user_agent = update::updater_user_agent(version);
  return options;
}

}  // namespace

std::optional<std::string> temporary_directory() {
  // The documented largest answer is MAX_PATH + 1 characters and the zero.
  wchar_t buffer[MAX_PATH + 2];
  // GetTempPathW returns the length without the terminating zero, or the size it needs when the
  // buffer is too small; the second test rejects that case.
  DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
  return utf8_from_wide(std::wstring_view(buffer, length));
}

std::optional<std::string> environment_variable(const wchar_t* name) {
  std::wstring buffer;
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    // The first pass, with an empty buffer, only learns the size with its zero. For "abc" it
    // returns 4 and the buffer grows to 4. The next pass returns 3, which is smaller, so the loop
    // trims the buffer and ends.
    DWORD needed = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      // A variable that is set but empty also returns zero, with no error, and gives an empty
      // string.
      return std::string();
    }
    if (needed < buffer.size()) {
      buffer.resize(needed);
      return utf8_from_wide(buffer);
    }
    buffer.resize(needed);
  }
}

std::string ShellUpdater::package_kind() { return platform::package_kind(); }

update::Fetcher ShellUpdater::fetcher(const std::string& version) { return update::https_fetcher(options_for(version)); }

Result<update::PlacedInstaller> ShellUpdater::download_and_place(const update::UpdateDescriptor& descriptor) {
  auto temp = temporary_directory();
  if (!temp) return make_error("no temporary directory");
  auto placed = update::download_and_place(descriptor, options_for(descriptor.current_version),
                                           files::path_from_utf8(*temp), "windows", nullptr, nullptr);
  if (!placed) return placed;
  // Only what this desktop installs is kept: an NSIS installer or an MSI
  // package (a ZIP archive has been replaced by the one it holds).
  if (placed->kind != update::FileKind::nsis && placed->kind != update::FileKind::msi) {
    std::error_code ignored;
    // The whole new folder is removed with errors ignored, so a rejected download leaves nothing
    // behind.
    std::filesystem::remove_all(placed->folder, ignored);
    return make_error("no Windows installer");
  }
  return placed;
}

Result<void> ShellUpdater::hand_off(const update::PlacedInstaller& placed, const update::UpdateDescriptor& descriptor) {
  auto started = update::windows_hand_off(placed, descriptor, environment_variable(L"SYSTEMROOT"));
  if (!started) return started.error();
  // No elevation is asked for here: an installer that needs it asks itself.
  HINSTANCE result = ShellExecuteW(nullptr, L"open", wide_from_utf8(started->file).c_str(),
                                   wide_from_utf8(started->parameters).c_str(), nullptr, SW_SHOW);
  const auto code = reinterpret_cast<std::intptr_t>(result);
  // ShellExecuteW signals success with a value above 32; smaller values are error codes.
  if (code > 32) return {};
  return make_error("ShellExecuteW could not start the installer (" + std::to_string(code) + ")");
}

}  // namespace hl::platform::windows_backend
