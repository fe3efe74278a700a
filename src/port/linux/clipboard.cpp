// The desktop's CLIPBOARD selection through GTK.
#include <gtk/gtk.h>

#include "port/clipboard.h"
#include "port/linux/toolkit.h"

namespace port {

base::Result<std::optional<std::string>> read_clipboard_text() {
  auto on_ui = linux_port::require_ui_thread("read_clipboard_text");
  if (!on_ui) return base::fail(on_ui.error());
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (!text) return std::optional<std::string>();
  std::string copy(text);
  g_free(text);
  return std::optional<std::string>(std::move(copy));
}

base::Result<void> write_clipboard_text(const std::string& text) {
  auto on_ui = linux_port::require_ui_thread("write_clipboard_text");
  if (!on_ui) return on_ui;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  std::string checked = linux_port::valid_utf8(text);
  gtk_clipboard_set_text(clipboard, checked.data(), static_cast<gint>(checked.size()));
  // Hands the text to a clipboard manager, where one runs, so it outlives the program.
  gtk_clipboard_store(clipboard);
  return base::ok();
}

}  // namespace port
