#pragma once
// The program's own icon, embedded in the executable so that the tray and the
// windows show it whether or not the package's icon theme files are installed.
#include <span>
#include <string_view>

namespace hl::resources {

// The PNG rendering of the program's icon at size x size pixels, for the sizes
// of app_icon_sizes(); empty for any other size.
std::string_view app_icon_png(int size);
std::span<const int> app_icon_sizes();

}  // namespace hl::resources
