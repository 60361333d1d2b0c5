#pragma once
// The updater service of the Windows backend: checks and downloads over the
// HTTPS client, the installer placed in a new folder of the user's temporary
// directory, and the hand-off of an NSIS installer or an MSI package (through
// msiexec) to the shell's "open" verb.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace hl::platform::windows_backend {

// The user's temporary directory as the system reports it (GetTempPathW), UTF-8.
std::optional<std::string> temporary_directory();

// An environment variable as UTF-8, or nothing when it is not set.
std::optional<std::string> environment_variable(const wchar_t* name);

class ShellUpdater final : public Updater {
 public:
  std::string package_kind() override;
  update::Fetcher fetcher(const std::string& version) override;
  Result<update::PlacedInstaller> download_and_place(const update::UpdateDescriptor& descriptor) override;
  Result<void> hand_off(const update::PlacedInstaller& placed, const update::UpdateDescriptor& descriptor) override;
};

}  // namespace hl::platform::windows_backend
