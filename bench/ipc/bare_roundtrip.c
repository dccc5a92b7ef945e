// The baseline for the shell's command round trip: the least a page can do
// to reach native code and back on the same toolkit. One window, one web
// view on a custom local scheme (registered like the shell's), one script
// message handler with reply that answers at once with a constant text. The
// page times its calls with the same measuring script the shell's page gets
// and posts the figures back on a second handler; they are printed on
// standard output as one JSON line.
//
//   bare_roundtrip MEASURE_JS CALLS BATCH WARMUP_MS
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit/webkit.h>

enum { kTimeoutSeconds = 300 };

typedef struct {
  GMainLoop* loop;
  char* page;
  int status;
} Bench;

// The same envelope the shell answers core.app.version with, so both sides
// carry a reply of the same size.
static const char kReply[] = "{\"ok\":\"0.1.0\"}";

static gboolean on_call(WebKitUserContentManager* manager, JSCValue* value,
                        WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kReply);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_report(WebKitUserContentManager* manager, JSCValue* value, gpointer data) {
  (void)manager;
  Bench* bench = data;
  char* text = jsc_value_to_string(value);
  printf("%s\n", text);
  fflush(stdout);
  bench->status = g_str_has_prefix(text, "{\"error\"") ? 1 : 0;
  g_free(text);
  g_main_loop_quit(bench->loop);
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  Bench* bench = data;
  gsize size = strlen(bench->page);
  GInputStream* stream = g_memory_input_stream_new_from_data(bench->page, (gssize)size, NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, "text/html");
  g_object_unref(stream);
}

static gboolean on_timeout(gpointer data) {
  Bench* bench = data;
  fprintf(stderr, "bare_roundtrip: no result after %d s\n", kTimeoutSeconds);
  bench->status = 1;
  g_main_loop_quit(bench->loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s MEASURE_JS CALLS BATCH WARMUP_MS\n", argv[0]);
    return 2;
  }
  char* measure = NULL;
  GError* error = NULL;
  if (!g_file_get_contents(argv[1], &measure, NULL, &error)) {
    fprintf(stderr, "bare_roundtrip: %s\n", error->message);
    g_error_free(error);
    return 2;
  }
  const long calls = strtol(argv[2], NULL, 10);
  const long batch = strtol(argv[3], NULL, 10);
  const long warmup = strtol(argv[4], NULL, 10);
  if (calls <= 0 || batch <= 0 || warmup < 0) {
    fprintf(stderr, "bare_roundtrip: CALLS and BATCH must be positive, WARMUP_MS not negative\n");
    return 2;
  }
  if (!gtk_init_check()) {
    fprintf(stderr, "bare_roundtrip: cannot open display\n");
    return 2;
  }

  Bench bench = {g_main_loop_new(NULL, FALSE), NULL, 1};
  bench.page = g_strdup_printf(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
      "<body><script>\n%s\n"
      "const channel = window.webkit.messageHandlers.bench;\n"
      "const report = window.webkit.messageHandlers.report;\n"
      "const message = JSON.stringify({cmd: 'core.app.version', payload: {}});\n"
      "window.addEventListener('load', () => {\n"
      "  pellixMeasureRoundTrips(() => channel.postMessage(message), %ld, %ld, %ld)\n"
      "    .then((r) => report.postMessage(JSON.stringify(r)),\n"
      "          (e) => report.postMessage(JSON.stringify({error: String(e)})));\n"
      "});\n"
      "</script></body></html>",
      measure, calls, batch, warmup);
  g_free(measure);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, &bench, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_local(security, "bench");
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  webkit_user_content_manager_register_script_message_handler(content, "report", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_call), NULL);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), &bench);

  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "bare round trip");
  // The size of the shell's main window, so both draw as much.
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_child(GTK_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");

  g_timeout_add_seconds(kTimeoutSeconds, on_timeout, &bench);
  g_main_loop_run(bench.loop);

  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(content);
  g_main_loop_unref(bench.loop);
  g_free(bench.page);
  return bench.status;
}
