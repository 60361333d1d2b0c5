#pragma once
// What the launcher answers by itself, before the single-instance step:
// --help and --version print a text and end the start without touching the
// running instance, the display or any file. Every other argument goes on
// to the program, which reads only --hidden. Standard library only: the
// launcher compiles this file without the core library.
#include <span>
#include <string>
#include <string_view>

namespace hl::shell {

enum class LauncherAnswer { none, help, version };

// The arguments after the program path. One argument exactly "--help" asks
// for the help, else one exactly "--version" for the version.
LauncherAnswer launcher_answer(std::span<const std::string> args);

// The help text, naming the per-user folders after the application identifier.
std::string help_text(std::string_view identifier);
// The same for the Windows program, whose state lives in the known folders
// and whose autostart registration is a Run value.
std::string windows_help_text(std::string_view identifier);

// The product's name and version, one line.
std::string version_text(std::string_view version);

}  // namespace hl::shell
