#include "port/linux/toolkit.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include "base/text.h"
#include "port/event_loop.h"

namespace port::linux_port {

bool toolkit_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

WebKitWebContext* web_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* made = webkit_web_context_get_default();
    // The sandbox's user namespaces are not available to root in every container; a
    // user's session keeps it.
    if (geteuid() == 0) webkit_web_context_set_sandbox_enabled(made, FALSE);
    return made;
  }();
  return context;
}

base::Result<void> require_ui_thread(const char* operation) {
  if (on_ui_thread()) return base::ok();
  return base::fail(std::string(operation) + " must be called on the UI thread");
}

std::string valid_utf8(const std::string& text) {
  std::string checked = text;
  make_valid_utf8(checked);
  return checked;
}

void make_valid_utf8(std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return;
  // GLib's strings end at a NUL, so those go the way of invalid bytes.
  std::string lossy = base::utf8_lossy(text);
  std::string out;
  out.reserve(lossy.size());
  for (char c : lossy) {
    if (c == '\0') out += "\xEF\xBF\xBD";
    else out += c;
  }
  text = std::move(out);
}

}  // namespace port::linux_port
