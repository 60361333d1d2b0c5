#include <gtk/gtk.h>

#include "platform/linux/desktop.h"
#include "platform/linux/web_host.h"

namespace hl::platform {

namespace {
// The package kind marker. The packaging step rewrites this section of the
// installed executable (objcopy --update-section) with the kind of package it
// builds; a plain build says "unknown". The section is kept whole by `used`.
extern "C" __attribute__((section(".harrowlight_package_kind"), used, aligned(1)))
const char harrowlight_package_kind[16] = "unknown";
}  // namespace

std::string package_kind() {
  // Read through a volatile pointer so the compiler cannot fold the build's own value.
  const volatile char* p = harrowlight_package_kind;
  std::string kind;
  for (std::size_t i = 0; i < sizeof harrowlight_package_kind && p[i] != '\0'; ++i) kind.push_back(p[i]);
  return kind;
}

Result<Platform> create_platform(const std::string& identifier, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return make_error("cannot open a display");
  auto paths = std::make_unique<linux_backend::XdgPaths>(identifier);
  auto host = linux_backend::GtkWebHost::create(paths->web_data_dir(), paths->web_cache_dir());
  if (!host) return host.error();
  Platform p;
  p.host = std::move(host).value();
  p.opener = std::make_unique<linux_backend::GioOpener>();
  p.notifier = std::make_unique<linux_backend::PendingNotifier>();
  p.badge = std::make_unique<linux_backend::PendingBadge>();
  p.paths = std::move(paths);
  return p;
}

}  // namespace hl::platform
