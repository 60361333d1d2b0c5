#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "shell/app.h"
#include "shell/program.h"

// Builds the configuration, the platform services and the shell, then runs
// the event loop. A failure on the way stops the program with one line.
int main(int argc, char** argv) {
  auto fail = [](std::string_view description) {
    std::cerr << hl::shell::startup_failure_text(description) << std::endl;
    return 1;
  };
  auto config = hl::config::build_default();
  if (!config) return fail(config.error().message);
  return hl::shell::run_program(*config, std::vector<std::string>(argv, argv + argc), fail);
}
