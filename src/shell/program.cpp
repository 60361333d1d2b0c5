#include "shell/program.h"

#include <exception>
#include <memory>

#include "platform/platform.h"
#include "shell/app.h"

namespace hl::shell {

int run_program(const config::Config& config, const std::vector<std::string>& command_line,
                const std::function<int(std::string_view description)>& fail) {
  const std::vector<std::string> args(command_line.begin() + (command_line.empty() ? 0 : 1), command_line.end());
  auto instance = platform::acquire_instance_lock(config.identifier, command_line);
  if (!instance) return fail(instance.error().message);
  if (instance->second_start) return 0;
  auto platform = platform::create_platform(config.identifier);
  if (!platform) return fail(platform.error().message);
  std::unique_ptr<App> app;
  try {
    // Building the access table refuses a capability it cannot read.
    app = std::make_unique<App>(config, *platform);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (auto setup = app->setup(args); !setup) return fail(setup.error().message);
  instance->lock->on_second_start(
      [&app](const std::vector<std::string>& later_args, const std::string& cwd,
             const platform::Activation& activation) { app->on_second_start(later_args, cwd, activation); });
  int status = app->run(*instance->lock);
  // The shell goes before the lock: later starts are answered unheard until
  // the lock is released.
  instance->lock->on_second_start(nullptr);
  return status;
}

}  // namespace hl::shell
