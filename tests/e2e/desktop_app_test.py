"""The product binary under Xvfb: the dashboard served from the asset scheme and talking
to the shell through the bridge, the launch's journal, closing the window, the tray, and
a second launch handing its link to the running instance. The page is read through the
desktop's accessibility tree, the tray through a stand-in tray host.
Usage: desktop_app_test.py <orvantide-desktop> <output folder>"""

import glob
import json
import os
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession, wait_until  # noqa: E402
from status_notifier_host import StatusNotifierHost  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "orvantide-desktop"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "desktop_app_out"
APPLICATION = "orvantide-desktop"
TITLE = "Orvantide"
WAIT_SECONDS = 60
APP_ID = "com.orvantide.orvantide.desktop"
DESKTOP_ID = APP_ID + ".desktop"
TRAY_MENU = ["Open Orvantide", "Find a window", "Open zyt", "Restart zyt", "Export diagnostics", "Quit"]

desktop = None
page_reader = None


def setUpModule():
    global desktop, page_reader
    desktop = DesktopSession()
    # The page reader talks to the accessibility bus of this desktop's session.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    os.environ["DISPLAY"] = desktop.display
    import page_reader as reader
    page_reader = reader
    os.makedirs(OUTPUT, exist_ok=True)


def tearDownModule():
    desktop.close()


def prefs_path():
    return os.path.join(desktop.env["XDG_CONFIG_HOME"], APP_ID, "shell-prefs.json")


def write_prefs(close_to_tray, notifications):
    os.makedirs(os.path.dirname(prefs_path()), exist_ok=True)
    with open(prefs_path(), "w") as prefs:
        json.dump({"close_to_tray": close_to_tray, "notifications": notifications}, prefs)


def launch_files():
    return sorted(glob.glob(os.path.join(desktop.diagnostics, "launches", "*.jsonl")))


def records(path):
    if not path:
        return []
    with open(path) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def kinds(path):
    return [record["kind"] for record in records(path)]


def first_launch_file():
    """The file of the launch started without arguments."""
    for path in launch_files():
        start = records(path)[0]
        if start["kind"] == "launch.start" and start["arg_count"] == 0:
            return path
    return None


def fields(record):
    return {key: value for key, value in record.items()
            if key not in ("ts", "launch_id", "seq", "component", "kind")}


def of_kind(path, kind):
    return [fields(record) for record in records(path) if record["kind"] == kind]


def in_order(sequence, wanted):
    """True when `wanted` appear in `sequence` in this order (others may come between)."""
    position = 0
    for item in sequence:
        if position < len(wanted) and item == wanted[position]:
            position += 1
    return position == len(wanted)


def boxes(nodes):
    return {node.name: node.checked for node in nodes if node.role == "check box"}


def dashboard_shows(close_to_tray, notifications):
    """The dashboard came from the asset scheme (its metadata.json gave the version) and
    shows the preferences that the shell's answer to its shell_prefs_get carried."""
    def ready(nodes):
        return ("Version 0.1.54" in [node.text for node in nodes]
                and boxes(nodes) == {"Close to tray": close_to_tray, "Notifications": notifications})
    return ready


def events_seen(nodes):
    """The event names the dashboard lists as received."""
    return [node.text for node in nodes if node.role == "list item"]


class DesktopApp(unittest.TestCase):
    def setUp(self):
        desktop.fresh_home()
        self.program = None
        self.host = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(WAIT_SECONDS)
        if self.host:
            self.host.close()

    def start_first(self):
        self.program = desktop.start([PROGRAM])
        windows = desktop.find_windows(TITLE, WAIT_SECONDS)
        self.assertEqual(len(windows), 1, self.program.text())
        return windows[0]

    def wait_for_page(self, ready):
        nodes = page_reader.wait_for_page(APPLICATION, ready, WAIT_SECONDS)
        self.assertIsNotNone(nodes, page_reader.wait_for_page.last)
        return nodes

    def expect_exit_0(self):
        code = self.program.wait(WAIT_SECONDS)
        self.assertEqual(code, 0, self.program.text())
        # GLib's critical warnings mean a toolkit call was refused.
        self.assertNotIn("CRITICAL", self.program.text())

    def test_dashboard_from_the_asset_scheme_answers_through_the_bridge_then_closes(self):
        write_prefs(close_to_tray=False, notifications=True)
        window = self.start_first()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=desktop.env,
                                  capture_output=True, text=True, timeout=WAIT_SECONDS).stdout
        self.assertIn("WIDTH=1440\nHEIGHT=900", geometry)
        hints = subprocess.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], env=desktop.env,
                               capture_output=True, text=True, timeout=WAIT_SECONDS).stdout
        self.assertIn("program specified minimum size: 900 by 600", hints)
        self.wait_for_page(dashboard_shows(close_to_tray=False, notifications=True))
        self.assertTrue(desktop.screenshot_when_drawn(os.path.join(OUTPUT, "main-window.png"), WAIT_SECONDS))

        desktop.close_window(window)
        self.expect_exit_0()
        files = launch_files()
        self.assertEqual(len(files), 1, files)
        launch = kinds(files[0])
        self.assertTrue(in_order(launch, [
            "launch.start", "instance.checking", "instance.primary", "shell.built",
            "shell.setup", "shell.session_end_hook", "shell.runtime_paths", "shell.tray_ready",
            "shutdown.intent", "shell.window_destroyed", "shutdown.intent", "shutdown.completed"]), launch)
        self.assertEqual(launch[0], "launch.start", launch)
        self.assertEqual(launch[-1], "shutdown.completed", launch)
        self.assertEqual(of_kind(files[0], "shell.setup")[0], {"milestone": "entered"})
        self.assertEqual(of_kind(files[0], "shutdown.intent"),
                         [{"reason": "window_close", "label": "main"}, {"reason": "exit_requested", "code": None}])
        # The page's own diagnostics script reached the shell through the bridge too, and
        # the product's dashboard loads without an error of its own.
        self.assertIn("frontend.ready", launch)
        self.assertNotIn("frontend.error", launch)
        self.assertEqual(of_kind(files[0], "webview.hooks"),
                         [{"process_failed": "installed", "browser_process_exited": "unsupported"}])

    def test_closing_hides_to_the_tray_whose_menu_brings_it_back_and_quits(self):
        self.host = StatusNotifierHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        window = self.start_first()
        item = self.host.wait_for_item(WAIT_SECONDS)
        self.assertIsNotNone(item, self.program.text())
        self.assertEqual(item.title(), "Orvantide")
        self.assertEqual(item.labels(), TRAY_MENU)
        self.wait_for_page(dashboard_shows(close_to_tray=True, notifications=True))
        # The program knows of the host (see close_to_tray_run).
        self.assertTrue(self.host.host_read.wait(WAIT_SECONDS))
        self.assertEqual(item.title(), "Orvantide")

        desktop.close_window(window)
        self.assertTrue(wait_until(lambda: "shell.window_hidden" in kinds(first_launch_file()), WAIT_SECONDS),
                        kinds(first_launch_file()))
        self.assertTrue(wait_until(lambda: desktop.find_windows(TITLE, 0) == [], WAIT_SECONDS))
        self.assertIsNone(self.program.process.poll())

        self.assertTrue(item.click("Open Orvantide"))
        self.assertEqual(desktop.find_windows(TITLE, WAIT_SECONDS), [window])

        # The dashboard changes a preference; the shell keeps it and tells the page.
        nodes = page_reader.page_nodes(APPLICATION)
        self.assertTrue(page_reader.find(nodes, "check box", "Notifications").activate())
        self.assertTrue(page_reader.find(nodes, "push button", "Save").activate())
        self.wait_for_page(lambda nodes: "shell://prefs" in events_seen(nodes))
        self.assertTrue(wait_until(lambda: os.path.exists(prefs_path()), WAIT_SECONDS))
        with open(prefs_path()) as prefs:
            self.assertEqual(json.load(prefs), {"close_to_tray": True, "notifications": False})

        self.assertTrue(item.click("Quit"))
        self.expect_exit_0()
        launch = kinds(first_launch_file())
        self.assertEqual(launch[-1], "shutdown.completed", launch)
        self.assertEqual(of_kind(first_launch_file(), "shutdown.intent"),
                         [{"reason": "tray_quit"}, {"reason": "exit_requested", "code": 0}])

    def close_to_tray_run(self, host):
        """Starts the program with close_to_tray on under `host` (None: no watcher on the
        bus), closes the window, and gives what the close did: "hidden" or "ended"."""
        self.host = host
        window = self.start_first()
        if host:
            item = host.wait_for_item(WAIT_SECONDS)
            self.assertIsNotNone(item, self.program.text())
            # The program has asked, and a call to its item has been answered after that:
            # the answer has been taken in.
            self.assertTrue(host.host_read.wait(WAIT_SECONDS))
            self.assertEqual(item.title(), "Orvantide")
        self.wait_for_page(dashboard_shows(close_to_tray=True, notifications=True))
        desktop.close_window(window)
        self.assertTrue(wait_until(lambda: self.program.process.poll() is not None
                                   or "shell.window_hidden" in kinds(first_launch_file()), WAIT_SECONDS))
        if self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(WAIT_SECONDS)
            return "hidden"
        self.assertEqual(self.program.process.returncode, 0, self.program.text())
        return "ended"

    def test_closing_with_no_tray_host_on_the_desktop_ends_the_program(self):
        self.assertEqual(self.close_to_tray_run(None), "ended")
        self.assertEqual(of_kind(first_launch_file(), "shutdown.intent"),
                         [{"reason": "window_close", "label": "main"}, {"reason": "exit_requested", "code": None}])
        self.assertNotIn("shell.window_hidden", kinds(first_launch_file()))

        desktop.fresh_home()
        self.assertEqual(self.close_to_tray_run(StatusNotifierHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                                                                   host_registered=False)), "ended")
        self.host.close()

        # A host that comes while the program runs brings hiding back.
        desktop.fresh_home()
        host = StatusNotifierHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"], host_registered=False)
        self.host = host
        window = self.start_first()
        item = host.wait_for_item(WAIT_SECONDS)
        self.assertIsNotNone(item, self.program.text())
        self.assertTrue(host.host_read.wait(WAIT_SECONDS), self.program.text())
        host.set_host_registered(True)
        self.assertTrue(host.host_read.wait(WAIT_SECONDS), self.program.text())
        self.assertEqual(item.title(), "Orvantide")
        self.wait_for_page(dashboard_shows(close_to_tray=True, notifications=True))
        desktop.close_window(window)
        self.assertTrue(wait_until(lambda: "shell.window_hidden" in kinds(first_launch_file()), WAIT_SECONDS),
                        kinds(first_launch_file()))
        self.assertIsNone(self.program.process.poll())

        # And one that goes takes it away again.
        self.assertTrue(item.click("Open Orvantide"))
        self.assertEqual(desktop.find_windows(TITLE, WAIT_SECONDS), [window])
        host.set_host_registered(False)
        self.assertTrue(host.host_read.wait(WAIT_SECONDS), self.program.text())
        self.assertEqual(item.title(), "Orvantide")
        desktop.close_window(window)
        self.expect_exit_0()

    def test_a_second_launch_hands_its_link_to_the_running_instance(self):
        write_prefs(close_to_tray=False, notifications=True)
        window = self.start_first()
        self.wait_for_page(dashboard_shows(close_to_tray=False, notifications=True))

        second = desktop.start([PROGRAM, "orvantide://join/abc"])
        self.assertEqual(second.wait(WAIT_SECONDS), 0, second.text())
        self.assertEqual(desktop.find_windows(TITLE, 0), [window])
        received = lambda count: kinds(first_launch_file()).count("links.received") >= count  # noqa: E731
        self.assertTrue(wait_until(lambda: received(1), WAIT_SECONDS), kinds(first_launch_file()))
        # The running instance's page is told that links wait.
        self.wait_for_page(lambda nodes: "links://open" in events_seen(nodes))

        # The desktop's own route: the registered handler of the scheme starts the program
        # with the link, which again goes to the running instance.
        handler = subprocess.run(["gio", "mime", "x-scheme-handler/orvantide"], env=desktop.env,
                                 capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertIn(DESKTOP_ID, handler.stdout.splitlines()[0] if handler.stdout else "", handler.stdout)
        opened = subprocess.run(["gio", "open", "orvantide://join/def"], env=desktop.env,
                                capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.assertTrue(wait_until(lambda: received(2), WAIT_SECONDS), kinds(first_launch_file()))

        # The handed-over launches ended before their own instance began.
        for path in launch_files():
            if path != first_launch_file():
                self.assertEqual(kinds(path)[-1], "instance.checking", kinds(path))
        self.assertEqual(desktop.find_windows(TITLE, 0), [window])
        desktop.close_window(window)
        self.expect_exit_0()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
