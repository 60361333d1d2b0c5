#include <gtk/gtk.h>

#include "config/config.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/autostart.h"
#include "platform/linux/desktop.h"
#include "platform/linux/main_loop.h"
#include "platform/linux/notifications.h"
#include "platform/linux/tray.h"
#include "platform/linux/updater.h"
#include "platform/linux/web_host.h"
#include "platform/package_marker.h"

namespace hl::platform {

namespace {
// The package kind marker. The packaging step rewrites this section of the
// installed executable (objcopy --update-section) with the kind of package it
// builds; a plain build says "unknown". The section is kept whole by `used`.
extern "C" __attribute__((section(".harrowlight_package_kind"), used, aligned(1)))
const char harrowlight_package_kind[16] = "unknown";
}  // namespace

std::string package_kind() { return read_package_marker(harrowlight_package_kind, sizeof harrowlight_package_kind); }

namespace {

// The web-process extension's folder: beside the executable in the build
// tree, ../lib/harrowlight/web-extension once installed.
std::string extension_dir() {
  char* exe = g_file_read_link("/proc/self/exe", nullptr);
  std::string dir = exe ? std::string(exe) : std::string();
  g_free(exe);
  dir = dir.substr(0, dir.rfind('/'));
  std::string beside = dir + "/web-extension";
  if (g_file_test(beside.c_str(), G_FILE_TEST_IS_DIR)) return beside;
  return dir + "/../lib/harrowlight/web-extension";
}

}  // namespace

Result<Platform> create_platform(const std::string& identifier) {
  // GTK reads none of the program's arguments: the only one the program
  // knows is --hidden, and options such as --display or --gtk-module must
  // not reach the toolkit from a command line.
  // The program's name for the desktop is the application identifier: it
  // becomes the windows' class, which the desktop entry of that name claims.
  g_set_prgname(identifier.c_str());
  // What the desktop and screen readers call the program (the accessibility
  // tree's application name): the product's name, not the identifier.
  const config::Config built_in;
  const std::string& product_name = built_in.product_name;
  g_set_application_name(product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open a display");
  // GTK 3's root accessible (the application in the accessibility tree)
  // answers g_get_prgname() as its name, and the program name must stay the
  // identifier; its name getter answers the application name instead.
  ATK_OBJECT_GET_CLASS(atk_get_root())->get_name = [](AtkObject*) -> const gchar* { return g_get_application_name(); };
  // GDK's class would be the name with its first letter in upper case; the
  // desktop entry "<identifier>.desktop" claims windows of exactly this class.
  gdk_set_program_class(identifier.c_str());
  linux_backend::set_default_window_icon();
  auto paths = std::make_unique<linux_backend::XdgPaths>(identifier);
  auto host = linux_backend::GtkWebHost::create(paths->web_data_dir(), paths->web_cache_dir(), extension_dir());
  if (!host) return host.error();
  Platform p;
  auto* web_host = host->get();
  p.host = std::move(host).value();
  p.opener = std::make_unique<linux_backend::GioOpener>();
  auto tray = std::make_unique<linux_backend::SniTray>(identifier, p.host->ui_thread());
  web_host->set_unread_tray(tray.get());
  p.tray = std::move(tray);
  // The server shows the product's name as the sender; the desktop entry
  // named like the identifier gives it the application's settings, and the
  // icon goes along for servers that do not read the entry.
  const char* cache = g_get_user_cache_dir();
  auto notifier = std::make_unique<linux_backend::DbusNotifier>(
      product_name, identifier,
      cache && *cache ? linux_backend::app_icon_reference(identifier, std::string(cache) + "/" + identifier) : "");
  web_host->set_download_notifier(notifier.get());
  p.notifier = std::move(notifier);
  p.paths = std::move(paths);
  p.autostart = std::make_unique<linux_backend::XdgAutostart>(identifier, product_name, built_in.package_description,
                                                              std::vector<std::string>{"--hidden"});
  p.timers = std::make_unique<linux_backend::GlibTimers>();
  p.updater = std::make_unique<linux_backend::GioUpdater>();
  return p;
}

}  // namespace hl::platform
