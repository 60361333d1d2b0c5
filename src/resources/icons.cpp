#include "resources/icons.h"

namespace hl::resources {

// The drawn icon and its renderings arrive with the packaging work; until
// then there is no embedded picture and callers fall back to a theme icon.
std::string_view app_icon_png(int) { return {}; }
std::span<const int> app_icon_sizes() { return {}; }

}  // namespace hl::resources
