#include "shell/command_line.h"

#include <algorithm>

namespace hl::shell {

LauncherAnswer launcher_answer(std::span<const std::string> args) {
  auto has = [&](std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
  if (has("--help")) return LauncherAnswer::help;
  if (has("--version")) return LauncherAnswer::version;
  return LauncherAnswer::none;
}

namespace {
// What every system's help says before its folders.
constexpr std::string_view kUsage =
    "사용법: harrowlight [--hidden]\n"
    "\n"
    "Harrowlight 데스크톱 앱: Harrowlight 콘솔을 창 하나에 띄우고, 창을 닫아도 트레이에서 알림을 받습니다.\n"
    "\n"
    "  --hidden    창을 띄우지 않고 트레이에서 시작합니다 (로그인할 때의 자동 실행).\n"
    "  --help      이 안내를 보여 주고 끝냅니다.\n"
    "  --version   이름과 버전을 보여 주고 끝냅니다.\n"
    "\n"
    "이미 실행 중일 때 다시 시작하면 실행 중인 프로그램이 창을 앞으로 가져오고, 새로 시작한 것은 바로 끝납니다.\n"
    "--hidden 과 함께 다시 시작하면 아무것도 바뀌지 않습니다.\n"
    "\n"
    "상태는 사용자마다 다음 폴더에 둡니다:\n";
}  // namespace

std::string help_text(std::string_view identifier) {
  const std::string id(identifier);
  return std::string(kUsage) +
         "  $XDG_STATE_HOME/" + id + "/\n"
         "      창 위치 (.window-state.json), 확대 비율 (zoom.txt), 한 번만 하는 일의 표시 파일\n"
         "  $XDG_DATA_HOME/" + id + "/webview/\n"
         "      콘솔의 쿠키와 저장소 (로그인 유지)\n"
         "  $XDG_CACHE_HOME/" + id + "/webview/\n"
         "      웹 캐시\n"
         "  $XDG_CONFIG_HOME/autostart/" + id + ".desktop\n"
         "      로그인할 때의 자동 실행 (이 사용자의 것만 씁니다)\n"
         "변수가 없으면 각각 ~/.local/state, ~/.local/share, ~/.cache, ~/.config 입니다.\n";
}

std::string windows_help_text(std::string_view identifier) {
  const std::string id(identifier);
  return std::string(kUsage) +
         "  %APPDATA%\\" + id + "\\\n"
         "      창 위치 (.window-state.json), 확대 비율 (zoom.txt), 한 번만 하는 일의 표시 파일\n"
         "  %LOCALAPPDATA%\\" + id + "\\WebView2\\\n"
         "      콘솔의 쿠키와 저장소, 웹 캐시 (로그인 유지)\n"
         "로그인할 때의 자동 실행은 레지스트리의 Run 키에 있는 \"Harrowlight\" 값입니다\n"
         "  (HKEY_CURRENT_USER, 관리자 권한으로 켰다면 HKEY_LOCAL_MACHINE).\n";
}

std::string version_text(std::string_view version) { return "Harrowlight " + std::string(version) + "\n"; }

}  // namespace hl::shell
