// A tray icon is seen only while a StatusNotifierItem host is registered with the
// watcher "org.kde.StatusNotifierWatcher" on the session bus. Its property
// IsStatusNotifierHostRegistered says whether one is; the watcher announces hosts coming
// and going with its signals (and some watchers with PropertiesChanged), and the watcher
// itself may come and go. Every such change is answered by reading the property again.
#include "port/linux/tray_host.h"

#include <gio/gio.h>

#include <atomic>

#include "port/tray.h"

namespace port::linux_port {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
constexpr int kCallTimeoutMs = 5000;

struct HostWatch {
  std::atomic<bool> present{false};
  GDBusConnection* connection = nullptr;  // while the watcher has an owner
  guint watcher_signals = 0;
  guint property_signals = 0;
  // Counts the watcher's appearances, so an answer meant for an earlier owner is dropped.
  unsigned generation = 0;
};

// The watch lives for the rest of the process, like the tray that needs it.
HostWatch& host_watch() {
  static HostWatch* watch = new HostWatch;
  return *watch;
}

void on_property_read(GObject* source, GAsyncResult* result, gpointer data) {
  const auto asked_in = static_cast<unsigned>(GPOINTER_TO_UINT(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  HostWatch& watch = host_watch();
  if (asked_in != watch.generation) {
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    return;
  }
  bool present = false;
  if (reply) {
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) present = g_variant_get_boolean(boxed);
    if (boxed) g_variant_unref(boxed);
    g_variant_unref(reply);
  }
  if (error) g_error_free(error);  // a watcher that can't answer shows nothing
  watch.present.store(present);
}

void read_host_property() {
  HostWatch& watch = host_watch();
  if (!watch.connection) return;
  g_dbus_connection_call(watch.connection, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, kHostProperty), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_property_read,
                         GUINT_TO_POINTER(watch.generation));
}

void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer) {
  read_host_property();
}

void forget_watcher(HostWatch& watch) {
  if (watch.connection) {
    if (watch.watcher_signals) g_dbus_connection_signal_unsubscribe(watch.connection, watch.watcher_signals);
    if (watch.property_signals) g_dbus_connection_signal_unsubscribe(watch.connection, watch.property_signals);
    g_object_unref(watch.connection);
  }
  watch.connection = nullptr;
  watch.watcher_signals = 0;
  watch.property_signals = 0;
  ++watch.generation;
  watch.present.store(false);
}

void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer) {
  HostWatch& watch = host_watch();
  forget_watcher(watch);
  watch.connection = G_DBUS_CONNECTION(g_object_ref(connection));
  // Signals from the watcher's present owner only: another peer can't claim a host.
  watch.watcher_signals = g_dbus_connection_signal_subscribe(connection, owner, kWatcherInterface, nullptr,
                                                             kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             on_watcher_signal, nullptr, nullptr);
  watch.property_signals = g_dbus_connection_signal_subscribe(
      connection, owner, "org.freedesktop.DBus.Properties", "PropertiesChanged", kWatcherPath, kWatcherInterface,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, nullptr, nullptr);
  read_host_property();
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer) { forget_watcher(host_watch()); }

}  // namespace

void follow_tray_host() {
  static bool following = false;
  if (following) return;
  following = true;
  // Without a session bus the watch reports the name vanished: no host.
  g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                   on_watcher_vanished, nullptr, nullptr);
}

}  // namespace port::linux_port

namespace port {

bool tray_host_present() { return linux_port::host_watch().present.load(); }

}  // namespace port
