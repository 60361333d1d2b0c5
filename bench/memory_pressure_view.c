/* The web view of the memory-pressure comparison (bench/memory_pressure): one
 * window and web view as in minimal_webview, optionally with the engine's
 * memory-pressure settings for its web and network processes. It shows the
 * URL, and on SIGUSR1 hides the window, as closing to the tray does.
 *
 *   memory_pressure_view URL [LIMIT_MB POLL_SECONDS]
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static gboolean on_hide(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  if (argc != 2 && argc != 4) {
    g_printerr("usage: %s URL [LIMIT_MB POLL_SECONDS]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebContext *context;
  if (argc == 4) {
    WebKitMemoryPressureSettings *settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, (guint)atoi(argv[2]));
    webkit_memory_pressure_settings_set_poll_interval(settings, atof(argv[3]));
    /* Before any network process exists. */
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    context = g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, NULL);
    webkit_memory_pressure_settings_free(settings);
  } else {
    context = webkit_web_context_new();
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGUSR1, on_hide, window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
