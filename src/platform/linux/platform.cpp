#include <gtk/gtk.h>

#include "platform/linux/desktop.h"
#include "platform/linux/web_host.h"

namespace hl::platform {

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
