// The benchmarks' reference: a window with a WebKitWebView and nothing else, with the engine's
// defaults, showing the page given on the command line: a file, read into memory, or an
// http(s) address. Closing the window ends it.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

GBytes* g_page = nullptr;
const char* g_uri = nullptr;

void activate(GtkApplication* application, gpointer) {
  GtkWidget* window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new();
  gtk_window_set_child(GTK_WINDOW(window), view);
  if (g_uri)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), g_uri);
  else
    webkit_web_view_load_bytes(WEBKIT_WEB_VIEW(view), g_page, "text/html", "UTF-8", nullptr);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGE.html|URL\n", argv[0]);
    return 2;
  }
  if (g_str_has_prefix(argv[1], "https://") || g_str_has_prefix(argv[1], "http://")) {
    g_uri = argv[1];
  } else {
    char* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[1], &contents, &length, nullptr)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 2;
    }
    g_page = g_bytes_new_take(contents, length);
  }
  GtkApplication* application = gtk_application_new("com.korvinel.bare", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(activate), nullptr);
  int code = g_application_run(G_APPLICATION(application), 0, nullptr);
  g_object_unref(application);
  return code;
}
