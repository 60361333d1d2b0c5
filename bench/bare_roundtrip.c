/* The baselines of the bridge benchmark: the barest page-to-shell round
 * trips that WebKitGTK offers, one per transport.
 *
 * message: the page posts a text message to the script message handler "x";
 *          the shell answers by evaluating a one-line script that resolves
 *          the page's promise.
 * scheme:  the page POSTs to the custom scheme "bare:" with the bridge's
 *          headers; the shell answers at once with a fixed JSON body.
 *
 * No key, no access check, no JSON parsing in the shell: only what every
 * bridge over these channels has to pay.
 *
 *   bare_roundtrip ROUNDTRIP_JS [CALLS [BATCH [URL]]]
 *
 * ROUNDTRIP_JS is bench/roundtrip.js, the measuring loop shared with the
 * bridge benchmark of the real program. The results (JSON) go to stdout.
 */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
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
    "function schemeCall(cmd) {\n"
    "  const headers = { 'Content-Type': 'application/json', 'Harrowlight-Callback': '1',\n"
    "                    'Harrowlight-Error': '2', 'Harrowlight-Invoke-Key': 'k' };\n"
    "  return fetch('bare://localhost/' + encodeURIComponent(cmd), { method: 'POST', body: '{}', headers })\n"
    "    .then((response) => response.json());\n"
    "}\n"
    "window.addEventListener('load', async () => {\n"
    "  let result = {};\n"
    "  try {\n"
    "    const options = { calls: %d, batch: %d };\n"
    "    result.message = await window.harrowlightBench.measure(() => bareCall('desktop_window_focused'), options);\n"
    "    result.scheme = await window.harrowlightBench.measure(() => schemeCall('desktop_window_focused'), options);\n"
    "  } catch (error) {\n"
    "    result.error = String(error);\n"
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

static void on_scheme_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  static const char body[] = "false";
  GInputStream *stream = g_memory_input_stream_new_from_data(body, sizeof body - 1, NULL);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, sizeof body - 1);
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Harrowlight-Response");
  soup_message_headers_append(headers, "Harrowlight-Response", "ok");
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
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

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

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
