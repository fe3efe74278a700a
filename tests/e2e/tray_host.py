"""A stand-in tray host for one run of `port_probe tray` on a private session bus: it
owns the StatusNotifierWatcher name, takes the probe's item when it registers, checks
the item's title and menu, chooses "open", waits for the new item text, then chooses
"quit". Prints one line per step; exits 0 when every step held.
Usage (on the test desktop's session bus): tray_host.py <port_probe>"""

import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

STEP_SECONDS = 30
WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


class Host:
    def __init__(self, probe):
        self.loop = GLib.MainLoop()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.failures = 0
        self.items = []
        self.item = None
        self.probe_path = probe
        self.probe = None
        self.step = "register"
        self.timer = None
        node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.bus.register_object("/StatusNotifierWatcher", node.interfaces[0], self.on_call,
                                 self.on_property, None)
        Gio.bus_own_name_on_connection(self.bus, "org.kde.StatusNotifierWatcher",
                                       Gio.BusNameOwnerFlags.NONE, self.on_name, None)

    def report(self, name, passed, detail=""):
        print(("ok " if passed else "FAILED ") + name + ("" if passed else ": " + detail), flush=True)
        if not passed:
            self.failures += 1

    def arm(self, step):
        self.step = step
        if self.timer:
            GLib.source_remove(self.timer)
        self.timer = GLib.timeout_add_seconds(STEP_SECONDS, self.on_timeout)

    def on_timeout(self):
        self.report("tray host step " + self.step, False, "timed out")
        self.timer = None
        self.loop.quit()
        return False

    def on_name(self, *args):
        self.arm("register")
        self.probe = subprocess.Popen([self.probe_path, "tray"])
        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, self.probe.pid, self.on_probe_exit)

    def on_probe_exit(self, pid, status):
        self.probe_status = status
        self.report("probe ends after quit", self.step == "quit" and GLib.spawn_check_wait_status(status),
                    "step " + self.step)
        self.loop.quit()

    def on_property(self, connection, sender, path, interface, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", self.items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }.get(name)

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)
        if method != "RegisterStatusNotifierItem":
            return
        given = parameters.unpack()[0]
        item_path = given if given.startswith("/") else "/StatusNotifierItem"
        service = sender if given.startswith("/") else given
        self.items.append(service + item_path)
        self.item = (service, item_path)
        GLib.idle_add(self.inspect_item)

    def get_property(self, path, interface, name):
        reply = self.bus.call_sync(self.item[0], path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", (interface, name)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def layout(self):
        reply = self.bus.call_sync(self.item[0], self.menu_path, "com.canonical.dbusmenu", "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        _, (_, _, children) = reply.unpack()
        return [(child[0], child[1].get("label", "")) for child in children]

    def click(self, label):
        for item_id, text in self.layout():
            if text == label:
                # Not waited for: choosing "quit" ends the program before it answers.
                self.bus.call(self.item[0], self.menu_path, "com.canonical.dbusmenu", "Event",
                              GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)),
                              None, Gio.DBusCallFlags.NONE, 5000, None, None, None)
                return True
        return False

    def inspect_item(self):
        interface = "org.kde.StatusNotifierItem"
        self.report("item registered", True)
        title = self.get_property(self.item[1], interface, "Title")
        self.report("item title is the tooltip", title == "Orvantide probe", repr(title))
        self.menu_path = self.get_property(self.item[1], interface, "Menu")
        labels = [text for _, text in self.layout()]
        self.report("menu items in order", labels == ["Open Orvantide", "Find a window", "Quit"], repr(labels))
        self.arm("open")
        self.report("choose open", self.click("Open Orvantide"))
        self.bus.signal_subscribe(self.item[0], "com.canonical.dbusmenu", None, self.menu_path, None,
                                  Gio.DBusSignalFlags.NONE, self.on_menu_changed)
        GLib.timeout_add(100, self.poll_relabel)
        return False

    def on_menu_changed(self, *args):
        self.poll_relabel()

    def poll_relabel(self):
        if self.step != "open":
            return False
        labels = [text for _, text in self.layout()]
        if "Open Orvantide · 2 waiting" not in labels:
            return True
        self.report("item text changed by the program", True)
        title = self.get_property(self.item[1], "org.kde.StatusNotifierItem", "Title")
        self.report("tooltip changed by the program", title == "Orvantide · 2 waiting", repr(title))
        self.arm("quit")
        self.report("choose quit", self.click("Quit"))
        return False


def main():
    host = Host(sys.argv[1])
    host.loop.run()
    if host.probe and host.probe.poll() is None:
        host.probe.kill()
    sys.exit(0 if host.failures == 0 else 1)


if __name__ == "__main__":
    main()
