// A client of the desktop's session manager over GDBus. The manager's signals are taken
// only from the bus name's current owner (GDBus resolves the well-known name), so no
// other program on the bus can end this one by sending the same signal.
#include "port/linux/session_manager.h"

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace port::linux_port {
namespace {

constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kManagerInterface = "org.gnome.SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr int kCallTimeoutMs = 10000;

struct ManagerClient {
  std::function<void()> on_end;
  GDBusConnection* bus = nullptr;
  std::string client_path;
  bool registered = false;
  // Signals that reached us before the registration's answer was handled (GDBus may hand
  // the two over in either order): kept with their object path, weighed once it is known.
  std::vector<std::pair<std::string, std::string>> early;
  bool ended = false;
};

ManagerClient& client() {
  static ManagerClient* state = new ManagerClient;
  return *state;
}

void answer_ok() {
  ManagerClient& c = client();
  g_dbus_connection_call(c.bus, kManagerName, c.client_path.c_str(), kClientInterface, "EndSessionResponse",
                         g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         nullptr, nullptr);
  // The answer must be on its way before the program ends.
  g_dbus_connection_flush_sync(c.bus, nullptr, nullptr);
}

void end_once() {
  ManagerClient& c = client();
  if (c.ended) return;
  c.ended = true;
  if (c.on_end) c.on_end();
}

void act_on(std::string_view member) {
  switch (ask_of_client_signal(member)) {
    case SessionManagerAsk::answer_ok:
      answer_ok();
      break;
    case SessionManagerAsk::answer_ok_and_end:
      answer_ok();
      end_once();
      break;
    case SessionManagerAsk::end:
      end_once();
      break;
    case SessionManagerAsk::nothing:
      break;
  }
}

// Only the signals addressed to our own client object count.
bool addressed_to_us(std::string_view object) {
  const std::string& ours = client().client_path;
  return !ours.empty() && object == ours;
}

void on_client_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* member,
                      GVariant*, gpointer) {
  ManagerClient& c = client();
  std::string_view object = path ? path : "";
  std::string_view name = member ? member : "";
  if (!c.registered) {
    constexpr std::size_t kEarlyLimit = 16;
    if (c.early.size() < kEarlyLimit) c.early.emplace_back(object, name);
    return;
  }
  if (addressed_to_us(object)) act_on(name);
}

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // No session manager here (or it refused us): the session's end is seen by SIGTERM.
    g_clear_error(&error);
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  ManagerClient& c = client();
  c.client_path = path ? path : "";
  g_variant_unref(reply);
  c.registered = true;
  auto early = std::move(c.early);
  c.early.clear();
  for (const auto& [object, member] : early)
    if (addressed_to_us(object)) act_on(member);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  ManagerClient& c = client();
  c.bus = bus;
  // The match goes to the bus before the registration does, so a signal the manager sends
  // as soon as it has registered us cannot pass before we listen for it.
  g_dbus_connection_signal_subscribe(bus, kManagerName, kClientInterface, nullptr, nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, nullptr, nullptr);
  const char* program = g_get_prgname();
  const char* startup_id = g_getenv("DESKTOP_AUTOSTART_ID");
  g_dbus_connection_call(bus, kManagerName, kManagerPath, kManagerInterface, "RegisterClient",
                         g_variant_new("(ss)", program ? program : "orvantide-desktop", startup_id ? startup_id : ""),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                         on_registered, nullptr);
}

}  // namespace

SessionManagerAsk ask_of_client_signal(std::string_view member) {
  if (member == "QueryEndSession") return SessionManagerAsk::answer_ok;
  if (member == "EndSession") return SessionManagerAsk::answer_ok_and_end;
  if (member == "Stop") return SessionManagerAsk::end;
  return SessionManagerAsk::nothing;
}

void register_with_session_manager(std::function<void()> on_end) {
  client().on_end = std::move(on_end);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace port::linux_port
