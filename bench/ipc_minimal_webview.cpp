// The smallest program that answers a page's calls: one GTK window, one WebKit view, one
// script-message-with-reply handler answering on the main thread. bench_ipc runs it beside
// the product over the same page, as the limit any program on this toolkit can reach.
//   ipc_minimal_webview <page folder>         shows <page folder>/index.html
//   ipc_minimal_webview --await-clipboard P   prints the first clipboard text starting with P
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The page API the product injects, reduced to what the benchmark page calls.
constexpr const char* kPageApi = R"JS(
(() => {
  const handlers = window.webkit.messageHandlers;
  const invoke = (cmd, args) => {
    if (cmd === "plugin:clipboard-manager|write_text") {
      handlers.report.postMessage(args.text);
      return Promise.resolve(null);
    }
    return handlers.bench.postMessage(JSON.stringify({ cmd: cmd, args: args })).then(JSON.parse);
  };
  Object.defineProperty(window, "__ORVANTIDE__", { value: Object.freeze({ invoke: invoke }) });
})();
)JS";

constexpr const char* kVersionReply = "\"0.1.54\"";
constexpr int kWindowWidth = 1440;
constexpr int kWindowHeight = 900;

// The reply to one call: the path handed in (as JSON text, quotes included) for a
// normalize call, the version otherwise. The page sends plain letters, so no unescaping.
std::string reply_to(std::string_view request) {
  constexpr std::string_view kPath = "\"path\":\"";
  size_t start = request.find(kPath);
  if (start == std::string_view::npos) return kVersionReply;
  start += kPath.size() - 1;
  size_t end = request.find('"', start + 1);
  if (end == std::string_view::npos) return kVersionReply;
  return std::string(request.substr(start, end - start + 1));
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* request = jsc_value_to_string(value);
  std::string answer = reply_to(request);
  g_free(request);
  JSCValue* text = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, text);
  g_object_unref(text);
  return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
  g_free(text);
}

int show_page(const char* folder) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The product's main window size: the pixels painted, and the buffers behind them, are
  // then the same in both programs.
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_call), nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  WebKitUserScript* script = webkit_user_script_new(kPageApi, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gchar* page = g_build_filename(folder, "index.html", nullptr);
  gchar* uri = g_filename_to_uri(page, nullptr, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

struct Watch {
  std::string prefix;
  GtkClipboard* clipboard = nullptr;
};

void on_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!text || std::strncmp(text, watch->prefix.c_str(), watch->prefix.size()) != 0) return;
  std::printf("%s\n", text);
  std::fflush(stdout);
  gtk_main_quit();
}

void on_owner_change(GtkClipboard* clipboard, GdkEvent*, gpointer data) {
  gtk_clipboard_request_text(clipboard, on_text, data);
}

// Waits on the clipboard's owner changes (no polling, so it costs the measured programs
// nothing while they run).
int await_clipboard(const char* prefix) {
  Watch watch{prefix, gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)};
  g_signal_connect(watch.clipboard, "owner-change", G_CALLBACK(on_owner_change), &watch);
  std::printf("watching\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && std::strcmp(argv[1], "--await-clipboard") == 0) return await_clipboard(argv[2]);
  if (argc == 2) return show_page(argv[1]);
  std::fprintf(stderr, "usage: ipc_minimal_webview <page folder> | --await-clipboard <prefix>\n");
  return 2;
}
