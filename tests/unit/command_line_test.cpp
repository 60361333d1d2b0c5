#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hl::shell {
namespace {

TEST(LauncherAnswer, OnlyTheExactFlagsAreAnsweredAndHelpComesFirst) {
  using A = LauncherAnswer;
  struct Case {
    std::vector<std::string> args;
    A answer;
  } cases[] = {
      {{}, A::none},
      {{"--hidden"}, A::none},
      {{"--help"}, A::help},
      {{"--version"}, A::version},
      {{"--hidden", "--version"}, A::version},
      {{"--version", "--help"}, A::help},
      {{"x", "--help", "--hidden"}, A::help},
      // Other spellings are ordinary arguments, as for --hidden.
      {{"-h", "-help", "--Help", "--help=1", " --help", "-v", "-V", "--VERSION", "--version "}, A::none},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(launcher_answer(c.args), c.answer) << shown;
  }
}

TEST(LauncherAnswer, TheTextsNameTheFlagsTheFoldersAndTheVersion) {
  EXPECT_EQ(version_text("0.1.4"), "Harrowlight 0.1.4\n");
  const std::string help = help_text("cloud.harrowlight.desktop");
  EXPECT_EQ(help.rfind("사용법: harrowlight [--hidden]\n", 0), 0u);
  for (const char* part : {"--hidden", "--help", "--version", "$XDG_STATE_HOME/cloud.harrowlight.desktop/",
                           "$XDG_DATA_HOME/cloud.harrowlight.desktop/webview/",
                           "$XDG_CACHE_HOME/cloud.harrowlight.desktop/webview/", ".window-state.json"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_EQ(help.back(), '\n');
}

TEST(LauncherAnswer, TheWindowsHelpNamesTheKnownFoldersAndTheRunValue) {
  const std::string help = windows_help_text("cloud.harrowlight.desktop");
  EXPECT_EQ(help.rfind("사용법: harrowlight [--hidden]\n", 0), 0u);
  for (const char* part : {"--hidden", "--help", "--version", "%APPDATA%\\cloud.harrowlight.desktop\\\n",
                           "%LOCALAPPDATA%\\cloud.harrowlight.desktop\\WebView2\\\n", ".window-state.json",
                           "\"Harrowlight\"", "HKEY_CURRENT_USER"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_EQ(help.find("XDG"), std::string::npos);
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace hl::shell
