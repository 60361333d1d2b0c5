#include "platform/linux/app_icon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "resources/icons.h"

namespace hl::platform::linux_backend {

GdkPixbuf* app_icon_pixbuf(int size) {
  auto png = hl::resources::app_icon_png(size);
  if (png.empty()) return nullptr;
  // The stream reads the embedded bytes in place; they live as long as the program.
  GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

void set_default_window_icon() {
  GList* icons = nullptr;
  for (int size : hl::resources::app_icon_sizes())
    if (GdkPixbuf* pixbuf = app_icon_pixbuf(size)) icons = g_list_append(icons, pixbuf);
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace hl::platform::linux_backend
