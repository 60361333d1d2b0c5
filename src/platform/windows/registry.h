#pragma once
// The registry through the system's own calls, under the interface of the
// autostart rules (tray/autostart_registry.h), and the autostart service
// made of the two: the Run value that starts the running executable hidden
// at logon.
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tray/autostart_registry.h"

namespace hl::platform::windows_backend {

// Keys of the 64-bit view (the program is a 64-bit executable); every
// failure carries the system's error code.
class Win32Registry final : public tray::Registry {
 public:
  tray::RegistryResult<std::unique_ptr<tray::RegistryKey>> open(tray::RegistryRoot root, std::string_view path,
                                                               unsigned rights) override;
  tray::RegistryResult<std::unique_ptr<tray::RegistryKey>> create(tray::RegistryRoot root, std::string_view path,
                                                                 unsigned rights) override;
};

// The text of a registry failure: "registry: " and the system's words for
// its code, with the code.
std::string registry_error_text(tray::RegistryError error);

// The absolute path of the running executable (GetModuleFileNameW, however
// long), UTF-8; nothing when the system cannot say.
Result<std::string> running_executable();

// The autostart service: the rules over the system's registry, for one value
// name (the product name) and one executable.
class RegistryAutostartService final : public Autostart {
 public:
  RegistryAutostartService(std::string value_name, std::string executable);
  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

 private:
  Win32Registry registry_;
  tray::RegistryAutostart rules_;
};

}  // namespace hl::platform::windows_backend
