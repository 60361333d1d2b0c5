/* The baseline of the bridge benchmark: the barest page-to-shell round trip
 * that WebKitGTK offers. The page posts a text message to the script message
 * handler "x"; the shell answers by evaluating a one-line script that
 * resolves the page's promise. No key, no access check, no JSON parsing in
 * the shell: only what every bridge over transport B has to pay.
 *
 *   bare_roundtrip ROUNDTRIP_JS [CALLS [BATCH [URL]]]
 *
 * ROUNDTRIP_JS is bench/roundtrip.js, the measuring loop shared with the
 * bridge benchmark of the real program. The results (JSON) go to stdout.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *page_script =
    "const pending = new Map();\n"
    "let next = 1;\n"
    "window.__bareAnswer = (id, value) => {\n"
    "  const resolve = pending.get(id);\n"
    "  pending.delete(id);\n"
    "  resolve(value);\n"
    "};\n"
    "function bareCall(cmd) {\n"
    "  return new Promise((resolve) => {\n"
    "    const id = next++;\n"
    "    pending.set(id, resolve);\n"
    "    window.webkit.messageHandlers.x.postMessage(JSON.stringify({ id, cmd }));\n"
    "  });\n"
    "}\n"
    "window.addEventListener('load', async () => {\n"
    "  let result;\n"
    "  try {\n"
    "    result = await window.harrowlightBench.measure(() => bareCall('desktop_window_focused'),\n"
    "                                                 { calls: %d, batch: %d });\n"
    "  } catch (error) {\n"
    "    result = { error: String(error) };\n"
    "  }\n"
    "  window.webkit.messageHandlers.done.postMessage(JSON.stringify(result));\n"
    "});\n";

static void on_call(WebKitUserContentManager *ucm, WebKitJavascriptResult *message, gpointer view) {
  (void)ucm;
  JSCValue *value = webkit_javascript_result_get_js_value(message);
  char *text = jsc_value_to_string(value);
  /* The message is {"id":N,...}; the identifier follows the first colon. */
  const char *colon = text ? strchr(text, ':') : NULL;
  guint64 id = colon ? g_ascii_strtoull(colon + 1, NULL, 10) : 0;
  g_free(text);
  char answer[64];
  int length = g_snprintf(answer, sizeof answer, "__bareAnswer(%" G_GUINT64_FORMAT ",false)", id);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), answer, length, NULL, NULL, NULL, NULL, NULL);
}

static void on_done(WebKitUserContentManager *ucm, WebKitJavascriptResult *message, gpointer data) {
  (void)ucm;
  (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  printf("%s\n", text ? text : "null");
  fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 5) {
    g_printerr("usage: %s ROUNDTRIP_JS [CALLS [BATCH [URL]]]\n", argv[0]);
    return 2;
  }
  int calls = argc > 2 ? atoi(argv[2]) : 10000;
  int batch = argc > 3 ? atoi(argv[3]) : 1000;
  char *harness = NULL;
  GError *error = NULL;
  if (!g_file_get_contents(argv[1], &harness, NULL, &error)) {
    g_printerr("%s\n", error->message);
    return 1;
  }
  gtk_init(&argc, &argv);

  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  char *source = g_strdup_printf(page_script, calls, batch);
  WebKitUserScript *scripts[2] = {
      webkit_user_script_new(harness, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL),
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL),
  };
  for (int i = 0; i < 2; i++) {
    webkit_user_content_manager_add_script(ucm, scripts[i]);
    webkit_user_script_unref(scripts[i]);
  }
  g_free(source);
  g_free(harness);

  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  g_signal_connect(ucm, "script-message-received::x", G_CALLBACK(on_call), view);
  g_signal_connect(ucm, "script-message-received::done", G_CALLBACK(on_done), NULL);
  webkit_user_content_manager_register_script_message_handler(ucm, "x");
  webkit_user_content_manager_register_script_message_handler(ucm, "done");

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  if (argc > 4) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[4]);
  } else {
    /* A secure origin like the console's; nothing is fetched. */
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>bare round trip</title><p>measuring",
                              "https://harrowlight.cloud/bench/bare");
  }
  gtk_main();
  return 0;
}
