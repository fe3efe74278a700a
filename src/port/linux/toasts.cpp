// Toasts through the desktop's notification server (libnotify): buttons become actions,
// the body click is the server's default action. The server does not open a launch URI,
// so a body click is handed back like a button press.
//
// Threads: show_toast runs on the caller's thread; the server's answers (actions,
// closing) are dispatched by the default main context, which the UI thread runs.
#include <libnotify/notify.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "port/toast.h"

namespace port {
namespace {

// The server's name for a click on the body.
constexpr const char* kDefaultAction = "default";

// libnotify keeps process-wide state (the server connection, the application name), so
// every call into it takes this lock.
std::mutex& notify_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The server id of the last toast shown per (group, tag): a toast of the same tag
// replaces it, as the system toast platform does.
std::map<std::pair<std::string, std::string>, gint>& shown_ids() {
  static std::map<std::pair<std::string, std::string>, gint> ids;
  return ids;
}

struct Activation {
  ToastActivated activated;
  std::string body_arguments;  // the launch URI, or empty
};

void on_action(NotifyNotification*, char* action, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  std::string name = action ? action : "";
  if (activation->activated) activation->activated(name == kDefaultAction ? activation->body_arguments : name);
}

void free_activation(gpointer data) { delete static_cast<Activation*>(data); }

// The notification lives until the server says it closed.
void on_closed(NotifyNotification* notification, gpointer) { g_object_unref(notification); }

bool server_has(const char* capability) {
  GList* caps = notify_get_server_caps();
  bool found = false;
  for (GList* item = caps; item; item = item->next) {
    if (g_strcmp0(static_cast<const char*>(item->data), capability) == 0) found = true;
  }
  g_list_free_full(caps, g_free);
  return found;
}

// The page's text as text: a server that reads markup in the body would otherwise take
// tags from the page as formatting, links or images.
std::string body_text(const std::string& body, bool markup) {
  if (!markup) return body;
  gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
  std::string text = escaped;
  g_free(escaped);
  return text;
}

}  // namespace

bool desktop_opens_toast_launch() { return false; }

base::Result<void> show_toast(const Toast& toast, ToastActivated activated) {
  std::lock_guard<std::mutex> lock(notify_mutex());
  if (!notify_is_initted() && !notify_init(toast.notifier_id.c_str())) {
    return base::fail("the notification service is not available");
  }
  bool markup = server_has("body-markup");
  std::string body = body_text(toast.body, markup);
  NotifyNotification* notification =
      notify_notification_new(toast.title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  notify_notification_set_app_name(notification, toast.notifier_id.c_str());
  notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(toast.notifier_id.c_str()));
  notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));

  auto key = std::make_pair(toast.group, toast.tag);
  auto earlier = shown_ids().find(key);
  if (earlier != shown_ids().end()) g_object_set(notification, "id", earlier->second, nullptr);

  auto activation = [&] { return new Activation{activated, toast.launch_uri.value_or(std::string())}; };
  notify_notification_add_action(notification, kDefaultAction, "Open", on_action, activation(), free_activation);
  for (const auto& button : toast.buttons) {
    notify_notification_add_action(notification, button.id.c_str(), button.label.c_str(), on_action, activation(),
                                   free_activation);
  }
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), nullptr);

  GError* error = nullptr;
  if (!notify_notification_show(notification, &error)) {
    std::string text = error ? error->message : "the notification was not shown";
    if (error) g_error_free(error);
    g_object_unref(notification);
    return base::fail(text);
  }
  gint id = 0;
  g_object_get(notification, "id", &id, nullptr);
  shown_ids()[key] = id;
  return base::ok();
}

}  // namespace port
