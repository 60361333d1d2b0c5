// The Windows platform: the window shell on Win32 and WebView2, the tray in
// the notification area, toasts, the registry's Run value, the known
// folders, the shell's default verb and the updater.
#include <memory>

#include "config/config.h"
#include "platform/package_marker.h"
#include "platform/platform.h"
#include "platform/windows/notifier.h"
#include "platform/windows/opener.h"
#include "platform/windows/paths.h"
#include "platform/windows/registry.h"
#include "platform/windows/tray.h"
#include "platform/windows/ui_thread.h"
#include "platform/windows/updater.h"
#include "platform/windows/web_host.h"
#include "platform/windows/wide_text.h"

namespace hl::platform {

namespace {
// The package kind marker. The packaging step rewrites this section of the
// installed executable (objcopy --update-section) with the kind of installer
// it builds ("nsis", "msi"); a plain build says "unknown". A PE section name
// has at most 8 characters; `used` keeps the section whole.
extern "C" __attribute__((section(".hlkind"), used, aligned(1))) const char harrowlight_package_kind[16] = "unknown";
}  // namespace

std::string package_kind() { return read_package_marker(harrowlight_package_kind, sizeof harrowlight_package_kind); }

Result<Platform> create_platform(const std::string& identifier) {
  using namespace windows_backend;
  const config::Config built_in;
  auto paths = std::make_unique<KnownFolderPaths>(identifier);
  auto web_data = paths->web_data_dir();
  if (!web_data) return make_error("the local application data folder is unknown");
  // The autostart registration names the file that is running.
  auto executable = running_executable();
  if (!executable) return executable.error();
  auto host = Win32WebHost::create(identifier, wide_from_utf8(*web_data));
  if (!host) return host.error();
  Platform p;
  Win32WebHost* web_host = host->get();
  p.host = std::move(host).value();
  p.opener = std::make_unique<ShellOpener>();
  p.notifier = std::make_unique<ToastNotifier>(identifier, p.host->ui_thread());
  web_host->set_download_notifier(p.notifier.get());
  p.tray = std::make_unique<Win32Tray>(identifier, p.host->ui_thread());
  p.paths = std::move(paths);
  p.autostart = std::make_unique<RegistryAutostartService>(built_in.product_name, *executable);
  p.timers = std::make_unique<Win32Timers>(web_host->win32_ui_thread());
  p.updater = std::make_unique<ShellUpdater>();
  return p;
}

}  // namespace hl::platform
