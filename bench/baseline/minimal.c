// The floor for this engine: the least a GTK 4 + WebKitGTK 6.0 program does
// to show one page. One window the size of the shell's main window, one web
// view, one load. The start-up, memory and idle benchmarks run it beside the
// shell.
//
//   minimal URL           loads URL (the shell's server page)
//   minimal --local DIR   serves DIR on a custom local scheme, registered as
//                         the shell registers its own, and loads its
//                         index.html (the shell's settings page)
//
// It runs until it is ended by a signal.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit/webkit.h>

static void serve_file(WebKitURISchemeRequest* request, gpointer data) {
  const char* root = data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || strstr(path, "..") != NULL) {
    path = "/";
  }
  char* file = g_build_filename(root, strcmp(path, "/") == 0 ? "index.html" : path, NULL);
  char* contents = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (!g_file_get_contents(file, &contents, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  const char* type = g_str_has_suffix(file, ".css")  ? "text/css"
                     : g_str_has_suffix(file, ".js") ? "text/javascript"
                                                     : "text/html";
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, type);
  g_object_unref(stream);
  g_free(file);
}

static void on_destroy(GtkWidget* widget, gpointer loop) {
  (void)widget;
  g_main_loop_quit(loop);
}

int main(int argc, char** argv) {
  const char* uri = NULL;
  const char* local_root = NULL;
  if (argc == 2 && argv[1][0] != '-') {
    uri = argv[1];
  } else if (argc == 3 && strcmp(argv[1], "--local") == 0) {
    local_root = argv[2];
    uri = "bench://localhost/index.html";
  } else {
    fprintf(stderr, "usage: %s URL | --local DIR\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check()) {
    fprintf(stderr, "minimal: cannot open display\n");
    return 2;
  }
  if (local_root != NULL) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bench", serve_file, (gpointer)local_root,
                                           NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, "bench");
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  GtkWidget* view = webkit_web_view_new();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_child(GTK_WINDOW(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), loop);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
