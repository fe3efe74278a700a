"""A stand-in for the desktop's session manager on the session bus of a test's desktop:
it owns org.gnome.SessionManager, gives each client that registers an object of its own,
takes their EndSessionResponse calls, and sends the last client registered under the app
id it watches the signals it is told to on standard input (other clients, such as the
accessibility bus, are left alone).

Usage: session_manager.py <bus address> <app id> [query-at-once]
With "query-at-once" it sends QueryEndSession to the watched client as soon as the client
registers, before its answer to RegisterClient, the earliest a manager can speak.
Standard input, one word a line: "query" (QueryEndSession), "end" (EndSession), "cancel"
(CancelEndSession), "stop" (Stop), "spoof" (EndSession to the client's path from another
connection, which does not own the manager's name).
Standard output: "ready" once the name is owned; "registered <app id>" per client;
"response <true|false> <reason>" per answer; "sent <word>" per signal sent."""

import sys

from gi.repository import Gio, GLib

NAME = "org.gnome.SessionManager"
PATH = "/org/gnome/SessionManager"
CLIENT_INTERFACE = NAME + ".ClientPrivate"

MANAGER_XML = """<node><interface name="org.gnome.SessionManager">
  <method name="RegisterClient">
    <arg type="s" name="app_id" direction="in"/>
    <arg type="s" name="client_startup_id" direction="in"/>
    <arg type="o" name="client_id" direction="out"/>
  </method>
</interface></node>"""

CLIENT_XML = """<node><interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse">
    <arg type="b" name="is_ok" direction="in"/>
    <arg type="s" name="reason" direction="in"/>
  </method>
  <signal name="Stop"/>
  <signal name="QueryEndSession"><arg type="u" name="flags"/></signal>
  <signal name="EndSession"><arg type="u" name="flags"/></signal>
  <signal name="CancelEndSession"><arg type="u" name="flags"/></signal>
</interface></node>"""

SIGNALS = {"query": ("QueryEndSession", GLib.Variant("(u)", (0,))),
           "end": ("EndSession", GLib.Variant("(u)", (0,))),
           "cancel": ("CancelEndSession", GLib.Variant("(u)", (0,))),
           "stop": ("Stop", None)}


def say(line):
    print(line, flush=True)


def main():
    address, watched = sys.argv[1], sys.argv[2]
    query_at_once = sys.argv[3:] == ["query-at-once"]
    clients = {"count": 0, "watched": None}
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    loop = GLib.MainLoop()

    def on_manager_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterClient":
            app_id = parameters.unpack()[0]
            clients["count"] += 1
            path = "%s/Client%d" % (PATH, clients["count"])
            connection.register_object(path, client_info, on_client_call)
            if app_id == watched:
                clients["watched"] = path
            say("registered " + app_id)
            if app_id == watched and query_at_once:
                member, arguments = SIGNALS["query"]
                connection.emit_signal(None, path, CLIENT_INTERFACE, member, arguments)
                say("sent query")
            invocation.return_value(GLib.Variant("(o)", (path,)))

    def on_client_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "EndSessionResponse" and path == clients["watched"]:
            is_ok, reason = parameters.unpack()
            say("response %s %s" % ("true" if is_ok else "false", reason))
        invocation.return_value(None)

    client_info = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML).interfaces[0]
    bus.register_object(PATH, Gio.DBusNodeInfo.new_for_xml(MANAGER_XML).interfaces[0], on_manager_call)

    def on_line(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        word = line.strip()
        if word == "spoof":
            other = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
            other.emit_signal(None, clients["watched"], CLIENT_INTERFACE, "EndSession", GLib.Variant("(u)", (0,)))
            other.flush_sync(None)
            other.close_sync(None)
        elif word in SIGNALS:
            member, arguments = SIGNALS[word]
            bus.emit_signal(None, clients["watched"], CLIENT_INTERFACE, member, arguments)
            bus.flush_sync(None)
        say("sent " + word)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda connection, name: say("ready"), lambda connection, name: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
