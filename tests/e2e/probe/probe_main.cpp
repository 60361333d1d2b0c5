// The program as shipped, plus a control line on standard input, so that the
// end-to-end tests can make the shell do what only later parts of the program
// trigger (emitting page events). Everything else is the real shell, bridge
// and web view.
//
//   emit <event> <json payload>
//   emit_to <json target> <event> <json payload>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace {

gboolean on_control_line(GIOChannel* channel, GIOCondition, gpointer data) {
  auto* app = static_cast<hl::shell::App*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  std::string text(line, length);
  g_free(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::istringstream in(text);
  std::string verb;
  in >> verb;
  try {
    if (verb == "emit") {
      std::string event;
      in >> event;
      std::string payload;
      std::getline(in, payload);
      app->bridge().emit(event, nlohmann::json::parse(payload));
    } else if (verb == "emit_to") {
      std::string target_text, event, payload;
      in >> target_text >> event;
      std::getline(in, payload);
      app->bridge().emit_to(nlohmann::json::parse(target_text), event, nlohmann::json::parse(payload));
    }
  } catch (const std::exception& e) {
    std::cerr << "probe: " << e.what() << std::endl;
  }
  std::cout << "done " << verb << std::endl;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto config = hl::config::build_default();
  if (!config) return 1;
  auto platform = hl::platform::create_platform(config->identifier, argc, argv);
  if (!platform) {
    std::cerr << hl::shell::startup_failure_text(platform.error().message) << std::endl;
    return 1;
  }
  hl::shell::App app(*config, *platform);
  if (auto setup = app.setup(args); !setup) {
    std::cerr << hl::shell::startup_failure_text(setup.error().message) << std::endl;
    return 1;
  }
  GIOChannel* control = g_io_channel_unix_new(0);
  g_io_add_watch(control, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_control_line, &app);
  return app.run();
}
