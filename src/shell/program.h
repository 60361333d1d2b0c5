#pragma once
// The start that every system's entry shares once it has built the
// configuration and read its arguments as UTF-8.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace hl::shell {

// Takes the instance lock (a later start of the user hands its arguments to
// the running instance and ends here with 0, before any window exists),
// builds the platform and the shell, runs setup and then the event loop; the
// exit status. `command_line` starts with the program path. A failure on the
// way goes to `fail` with its description, and `fail`'s answer is the status.
int run_program(const config::Config& config, const std::vector<std::string>& command_line,
                const std::function<int(std::string_view description)>& fail);

}  // namespace hl::shell
