"""A stand-in tray host on a test desktop's session bus: it owns the StatusNotifierWatcher
name, takes the items that programs register, and reads and clicks their menus through
the dbusmenu interface, as a desktop's tray does."""

import queue
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

CALL_TIMEOUT_MS = 5000
WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""


class Item:
    """One registered tray item."""

    def __init__(self, bus, service, path):
        self.bus, self.service, self.path = bus, service, path

    def _call(self, path, interface, method, arguments, reply=True):
        if not reply:
            # Not waited for: a program that quits on the click never answers.
            self.bus.call(self.service, path, interface, method, arguments, None,
                          Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None, None, None)
            return None
        return self.bus.call_sync(self.service, path, interface, method, arguments, None,
                                  Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None).unpack()

    def property(self, name):
        return self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)))[0]

    def title(self):
        return self.property("Title")

    def menu(self):
        """The menu's items as (dbusmenu id, label), in menu order."""
        _, (_, _, children) = self._call(self.property("Menu"), "com.canonical.dbusmenu", "GetLayout",
                                         GLib.Variant("(iias)", (0, -1, [])))
        return [(child[0], child[1].get("label", "")) for child in children]

    def labels(self):
        return [label for _, label in self.menu()]

    def wait_for_labels(self, ready, timeout):
        """The labels once `ready(labels)` holds, or None after `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            labels = self.labels()
            if ready(labels):
                return labels
            time.sleep(0.1)
        return None

    def click(self, label):
        """Chooses the item with this label; False when the menu has none."""
        for item_id, text in self.menu():
            if text == label:
                self._call(self.property("Menu"), "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)),
                           reply=False)
                return True
        return False


class StatusNotifierHost:
    """The watcher, with a host registered unless `host_registered` is false; a test can
    let the host come and go."""

    def __init__(self, bus_address, ready_timeout=30, host_registered=True):
        self.address = bus_address
        self.host_registered = host_registered
        self.items = queue.Queue()
        self.owned = threading.Event()
        self.host_read = threading.Event()  # someone has read whether a host is registered
        self.context = GLib.MainContext.new()
        self.loop = GLib.MainLoop.new(self.context, False)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        if not self.owned.wait(ready_timeout):
            raise RuntimeError("the tray host did not get its name")

    def _run(self):
        self.context.push_thread_default()
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.bus = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self._on_call,
                                 self._on_property, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher",
                                       Gio.BusNameOwnerFlags.NONE,
                                       lambda *args: self.owned.set(), None)
        self.loop.run()
        self.context.pop_thread_default()

    def _on_property(self, connection, sender, path, interface, name):
        if name == "IsStatusNotifierHostRegistered":
            # Set once the answer has gone out, after this handler returns.
            self._on_loop(self.host_read.set)
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", []),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", self.host_registered),
            "ProtocolVersion": GLib.Variant("i", 0),
        }.get(name)

    def _on_loop(self, work):
        source = GLib.idle_source_new()
        source.set_callback(lambda *args: work() and False)
        source.attach(self.context)

    def set_host_registered(self, registered):
        """A host comes or goes, announced with the watcher's signal."""
        def change():
            self.host_registered = registered
            signal = "StatusNotifierHostRegistered" if registered else "StatusNotifierHostUnregistered"
            self.bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", signal, None)
        self.host_read.clear()
        self._on_loop(change)

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)
        if method != "RegisterStatusNotifierItem":
            return
        given = parameters.unpack()[0]
        if given.startswith("/"):
            self.items.put(Item(self.bus, sender, given))
        else:
            self.items.put(Item(self.bus, given, "/StatusNotifierItem"))

    def wait_for_item(self, timeout):
        """The next item that registers, or None after `timeout`."""
        try:
            return self.items.get(timeout=timeout)
        except queue.Empty:
            return None

    def close(self):
        self.loop.quit()
        self.thread.join(timeout=10)
        # The watcher's name goes with the connection, so another watcher can take it.
        self.bus.close_sync(None)
