"""The product binary under Xvfb: the dashboard served from the asset scheme and talking
to the shell through the bridge, the launch's journal, closing the window, and a second
launch handing its link to the running instance.
Usage: desktop_app_test.py <orvantide-desktop> <output folder>"""

import glob
import json
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "orvantide-desktop"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "desktop_app_out"
APPLICATION = "orvantide-desktop"
TITLE = "Orvantide"
WAIT_SECONDS = 60
DESKTOP_ID = "com.orvantide.orvantide.desktop.desktop"

desktop = None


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


def launch_files():
    return sorted(glob.glob(os.path.join(desktop.diagnostics, "launches", "*.jsonl")))


def records(path):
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


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def in_order(sequence, wanted):
    """True when `wanted` appear in `sequence` in this order (others may come between)."""
    position = 0
    for item in sequence:
        if position < len(wanted) and item == wanted[position]:
            position += 1
    return position == len(wanted)


def dashboard_shows_a_reply(nodes):
    """The dashboard came from the asset scheme (its metadata.json gave the version) and
    the shell answered its shell_prefs_get through the bridge: with the preferences (the
    boxes follow them) or with a failure text that the page shows beside them."""
    texts = [node.text for node in nodes]
    loaded = "Version 0.1.54" in texts
    answered_text = any("shell_prefs_get" in text for text in texts)
    boxes = [node for node in nodes if node.role == "check box"]
    answered_prefs = len(boxes) == 2 and any(node.checked for node in boxes)
    return loaded and (answered_text or answered_prefs)


class DesktopApp(unittest.TestCase):
    def setUp(self):
        desktop.fresh_home()
        self.program = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(WAIT_SECONDS)

    def start_first(self):
        self.program = desktop.start([PROGRAM])
        windows = desktop.find_windows(TITLE, WAIT_SECONDS)
        self.assertEqual(len(windows), 1, self.program.text())
        return windows[0]

    def close_and_expect_exit_0(self, window):
        desktop.close_window(window)
        code = self.program.wait(WAIT_SECONDS)
        self.assertEqual(code, 0, self.program.text())
        # GLib's critical warnings mean a toolkit call was refused.
        self.assertNotIn("CRITICAL", self.program.text())

    def test_dashboard_from_the_asset_scheme_answers_through_the_bridge_then_closes(self):
        window = self.start_first()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=desktop.env,
                                  capture_output=True, text=True, timeout=WAIT_SECONDS).stdout
        self.assertIn("WIDTH=1440\nHEIGHT=900", geometry)
        hints = subprocess.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], env=desktop.env,
                               capture_output=True, text=True, timeout=WAIT_SECONDS).stdout
        self.assertIn("program specified minimum size: 900 by 600", hints)
        nodes = page_reader.wait_for_page(APPLICATION, dashboard_shows_a_reply, WAIT_SECONDS)
        self.assertIsNotNone(nodes, page_reader.wait_for_page.last)
        self.assertTrue(desktop.screenshot_when_drawn(os.path.join(OUTPUT, "main-window.png"), WAIT_SECONDS))
        self.close_and_expect_exit_0(window)

        files = launch_files()
        self.assertEqual(len(files), 1, files)
        launch = kinds(files[0])
        self.assertEqual(launch[0], "launch.start", launch)
        self.assertTrue(in_order(launch, ["launch.start", "instance.checking", "instance.primary", "shell.built"]),
                        launch)
        # What setup records comes after the build.
        built = launch.index("shell.built")
        self.assertNotIn("shell.setup", launch[:built], launch)

    def test_a_second_launch_hands_its_link_to_the_running_instance(self):
        window = self.start_first()
        self.assertTrue(wait_until(lambda: first_launch_file() and "shell.built" in kinds(first_launch_file()),
                                   WAIT_SECONDS), launch_files())

        second = desktop.start([PROGRAM, "orvantide://join/abc"])
        self.assertEqual(second.wait(WAIT_SECONDS), 0, second.text())
        self.assertEqual(desktop.find_windows(TITLE, 0), [window])
        received = lambda count: kinds(first_launch_file()).count("links.received") >= count  # noqa: E731
        self.assertTrue(wait_until(lambda: received(1), WAIT_SECONDS), kinds(first_launch_file()))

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
        self.close_and_expect_exit_0(window)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
