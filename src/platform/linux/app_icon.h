#pragma once
// The program's icon for GTK: decoded from the renderings embedded in the
// executable (resources/icons.h), so it shows whether or not the package's
// icon theme files are installed.
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace hl::platform::linux_backend {

// The icon at size x size pixels (a new reference), for the sizes of
// hl::resources::app_icon_sizes(); nullptr for any other size.
GdkPixbuf* app_icon_pixbuf(int size);

// Makes every rendering the default icon of the program's windows (the main
// window and pop-ups alike). Needs GTK initialised; without a decodable
// rendering the windows keep the toolkit's default.
void set_default_window_icon();

}  // namespace hl::platform::linux_backend
