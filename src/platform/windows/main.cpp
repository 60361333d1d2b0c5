// The Windows program's entry: builds the configuration, the platform
// services and the shell, then runs the event loop. A failure on the way
// stops the program with one line on the standard error stream (and a
// message box where there is none, startup_failure.h).
#include <stdlib.h>

#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/config.h"
#include "platform/windows/startup_failure.h"
#include "platform/windows/wide_text.h"
#include "shell/app.h"
#include "shell/program.h"
#include "shell/command_line.h"

namespace {

int fail(std::string_view description) {
  return hl::platform::windows_backend::report_startup_failure(hl::shell::startup_failure_text(description));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace hl::platform::windows_backend;
  // A failed assert() in a program without a console would otherwise stop
  // in a message box nobody asked for.
  _set_error_mode(_OUT_TO_STDERR);
  // Program path first; a lone surrogate arrives as U+FFFD.
  const std::vector<std::string> command_line = utf8_arguments(argc, argv);
  const std::vector<std::string> args(command_line.begin() + (command_line.empty() ? 0 : 1), command_line.end());
  auto config = hl::config::build_default();
  if (!config) return fail(config.error().message);
  // Answered before the lock: asking for help or the version neither reaches
  // a running instance nor opens a window. A program without a console has
  // an output only when it is redirected.
  switch (hl::shell::launcher_answer(args)) {
    case hl::shell::LauncherAnswer::help:
      return write_standard_output(hl::shell::windows_help_text(config->identifier)) ? 0 : 1;
    case hl::shell::LauncherAnswer::version:
      return write_standard_output(hl::shell::version_text(HARROWLIGHT_VERSION)) ? 0 : 1;
    case hl::shell::LauncherAnswer::none:
      break;
  }
  return hl::shell::run_program(*config, command_line, fail);
}
