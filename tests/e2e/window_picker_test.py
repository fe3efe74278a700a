"""The product binary under Xvfb: Ctrl+Alt+Space, sent as keys with xdotool, brings the
dashboard's window forward (from hidden in the tray, and from behind another program's
window that has the focus) and the dashboard receives windows://picker; a held
combination opens it once. The page is read through the desktop's accessibility tree.
Usage: window_picker_test.py <orvantide-desktop> <output folder>"""

import ctypes
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession, wait_until  # noqa: E402
from status_notifier_host import StatusNotifierHost  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "orvantide-desktop"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "window_picker_out"
APPLICATION = "orvantide-desktop"
TITLE = "Orvantide"
OTHER_TITLE = "other program"
WAIT_SECONDS = 60
PICKER = "windows://picker"

desktop = None
page_reader = None


def setUpModule():
    global desktop, page_reader
    desktop = DesktopSession()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
    os.environ["DISPLAY"] = desktop.display
    import page_reader as reader
    page_reader = reader
    os.makedirs(OUTPUT, exist_ok=True)


def tearDownModule():
    desktop.close()


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], env=desktop.env, capture_output=True, text=True,
                          timeout=WAIT_SECONDS).stdout


def quick_key_repeat():
    """Key repeat after 100 ms, 30 a second, so a short hold repeats many times."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(desktop.display.encode())
    if not display:
        raise RuntimeError("the display can't be opened")
    display = ctypes.c_void_p(display)
    use_core_keyboard = 0x0100
    x11.XkbSetAutoRepeatRate(display, use_core_keyboard, 100, 33)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def focused_window():
    text = xdotool("getwindowfocus")
    return int(text) if text.strip() else None


def listening(nodes):
    return any(node.text.startswith("zyt_status ") for node in nodes)


def pickers(nodes):
    return [node.text for node in nodes if node.role == "list item"].count(PICKER)


class WindowPicker(unittest.TestCase):
    def setUp(self):
        desktop.fresh_home()
        self.processes = []
        # A tray host on the desktop, so that closing the window hides it to the tray.
        self.host = StatusNotifierHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])

    def tearDown(self):
        for program in self.processes:
            if program.process.poll() is None:
                program.process.kill()
                program.wait(WAIT_SECONDS)
        self.host.close()

    def wait_for_pickers(self, count):
        nodes = page_reader.wait_for_page(APPLICATION, lambda nodes: pickers(nodes) >= count, WAIT_SECONDS)
        self.assertIsNotNone(nodes, (page_reader.wait_for_page.last, self.processes[0].text()))
        return pickers(nodes)

    def test_the_shortcut_brings_the_window_forward_and_opens_the_picker(self):
        program = desktop.start([PROGRAM])
        self.processes.append(program)
        windows = desktop.find_windows(TITLE, WAIT_SECONDS)
        self.assertEqual(len(windows), 1, program.text())
        window = windows[0]
        # The page listens once its scripts have run; their first call's answer shows that.
        self.assertIsNotNone(page_reader.wait_for_page(APPLICATION, listening, WAIT_SECONDS),
                             page_reader.wait_for_page.last)

        # Hidden to the tray (close to tray is on by default): the shortcut shows it again.
        self.assertTrue(self.host.host_read.wait(WAIT_SECONDS), program.text())
        desktop.close_window(window)
        self.assertTrue(wait_until(lambda: desktop.find_windows(TITLE, 0) == [], WAIT_SECONDS), program.text())
        xdotool("key", "ctrl+alt+space")
        self.assertEqual(desktop.find_windows(TITLE, WAIT_SECONDS), [window], program.text())
        self.assertEqual(self.wait_for_pickers(1), 1)
        self.assertTrue(wait_until(lambda: focused_window() == window, WAIT_SECONDS))

        # Behind another program's window that has the focus.
        other = desktop.start(["xlogo", "-title", OTHER_TITLE])
        self.processes.append(other)
        other_windows = desktop.find_windows(OTHER_TITLE, WAIT_SECONDS)
        self.assertEqual(len(other_windows), 1, other.text())
        xdotool("windowfocus", "--sync", str(other_windows[0]))
        self.assertEqual(focused_window(), other_windows[0])
        xdotool("key", "ctrl+alt+space")
        self.assertEqual(self.wait_for_pickers(2), 2)
        self.assertTrue(wait_until(lambda: focused_window() == window, WAIT_SECONDS))

        # Held down well past the keyboard's repeat delay: one opening, not one per repeat.
        quick_key_repeat()
        xdotool("keydown", "ctrl+alt+space")
        time.sleep(0.5)
        xdotool("keyup", "space", "keyup", "alt", "keyup", "ctrl")
        self.assertEqual(self.wait_for_pickers(3), 3)
        time.sleep(0.3)
        nodes = page_reader.page_nodes(APPLICATION)
        self.assertEqual(pickers(nodes), 3, [node.text for node in nodes])
        desktop.screenshot(os.path.join(OUTPUT, "picker-opened.png"))
        self.assertNotIn("[window-picker]", program.text())
        self.assertNotIn("CRITICAL", program.text())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
