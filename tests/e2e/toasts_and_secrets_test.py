"""The product binary with the desktop's services: a toast asked for by the dashboard is
shown on a notification server (a stand-in on the session bus) with its button, and the
button pressed there reaches the dashboard as notify://action; a secret kept by the
dashboard goes into an unlocked keyring and out again, and afterwards neither the
journal, the program's output nor an export bundle holds it. The confirmation answers
not_available on this desktop.
Usage: toasts_and_secrets_test.py <orvantide-desktop> <output folder>"""

import glob
import os
import subprocess
import sys
import time
import unittest
import zipfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_app_test as app  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
STAND_IN_SECRET = "stand-in-secret-4d9c2e71"


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


def texts(nodes):
    return [node.text for node in nodes]


def gdbus(env, *arguments):
    return subprocess.run(["gdbus", "call", "--session", "--dest", NOTIFICATIONS, "--object-path",
                           NOTIFICATIONS_PATH, *arguments], env=env, capture_output=True, text=True, timeout=30)


class NotificationServer:
    """The freedesktop notification interface on the test's bus, with buttons, logging
    the calls it gets."""

    def __init__(self, env, log):
        self.env = env
        self.log = log
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, "-m", "dbusmock", "--session", "-l", log, "--template", "notification_daemon",
             "-p", '{"capabilities": "actions body body-markup"}'],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + app.WAIT_SECONDS
        while gdbus(env, "--method", "org.freedesktop.Notifications.GetCapabilities").returncode != 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise unittest.SkipTest("the notification server stand-in did not start")
            time.sleep(0.2)

    def calls(self):
        try:
            with open(self.log) as log:
                return log.read()
        except OSError:
            return ""

    def press(self, notification_id, action):
        answer = gdbus(self.env, "--method", "org.freedesktop.DBus.Mock.EmitSignal", NOTIFICATIONS,
                       "ActionInvoked", "us", f"[<uint32 {notification_id}>, <'{action}'>]")
        if answer.returncode != 0:
            raise AssertionError(answer.stderr)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Keyring:
    """An unlocked keyring for the test's session."""

    def __init__(self, env):
        self.process = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.process.stdin.write(b"pw")
        self.process.stdin.close()
        deadline = time.monotonic() + app.WAIT_SECONDS
        while not self._owned(env):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise unittest.SkipTest("gnome-keyring-daemon did not start")
            time.sleep(0.1)

    @staticmethod
    def _owned(env):
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                                 "org.freedesktop.secrets"], env=env, capture_output=True, text=True, timeout=30)
        return "true" in answer.stdout

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class ToastsAndSecrets(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        self.program = None
        self.services = []

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(app.WAIT_SECONDS)
        for service in self.services:
            service.close()

    def wait_for_page(self, ready):
        nodes = app.page_reader.wait_for_page(app.APPLICATION, ready, app.WAIT_SECONDS)
        self.assertIsNotNone(nodes, app.page_reader.wait_for_page.last)
        return nodes

    def press(self, name):
        nodes = app.page_reader.page_nodes(app.APPLICATION)
        self.assertTrue(app.page_reader.find(nodes, "push button", name).activate())

    def test_a_toast_and_a_secret_through_the_desktop_services(self):
        server = NotificationServer(app.desktop.env, os.path.join(app.desktop.home, "notifications.log"))
        self.services.append(server)
        self.services.append(Keyring(app.desktop.env))
        app.write_prefs(close_to_tray=False, notifications=True)
        self.program = app.desktop.start([app.PROGRAM])
        windows = app.desktop.find_windows(app.TITLE, app.WAIT_SECONDS)
        self.assertEqual(len(windows), 1, self.program.text())
        self.wait_for_page(app.dashboard_shows(close_to_tray=False, notifications=True))

        self.press("Show a toast")
        self.wait_for_page(lambda nodes: "desktop_notify null" in texts(nodes))
        self.assertTrue(app.wait_until(lambda: "Notify" in server.calls(), app.WAIT_SECONDS), server.calls())
        notify = [line for line in server.calls().splitlines() if "Notify" in line][0]
        self.assertIn('"Build finished"', notify)
        self.assertIn("All &lt;checks&gt; passed", notify)  # text, not markup
        self.assertIn('"open_log"', notify)
        self.assertIn('"Open log"', notify)
        # The stand-in numbers its notifications from 1.
        server.press(1, "open_log")
        click = 'notify://action {"tag":"stand-in","route":"/today","action":"open_log","data":{"build":"42"}}'
        self.wait_for_page(lambda nodes: click in texts(nodes))
        self.assertTrue(app.wait_until(lambda: app.of_kind(app.first_launch_file(), "notify.clicked"),
                                       app.WAIT_SECONDS))
        self.assertEqual(app.of_kind(app.first_launch_file(), "notify.clicked"), [{"click_kind": "action"}])

        self.press("Keep a secret")
        done = "keychain set null, read back, delete null, after delete null"
        self.wait_for_page(lambda nodes: done in texts(nodes) or any("failed" in text for text in texts(nodes)))
        self.assertIn(done, texts(app.page_reader.page_nodes(app.APPLICATION)))
        self.press("Confirm")
        self.wait_for_page(lambda nodes: 'confirm "not_available"' in texts(nodes))
        self.assertEqual(app.of_kind(app.first_launch_file(), "keychain.ready"), [{"backend": "credential_manager"}])
        self.assertEqual(app.of_kind(app.first_launch_file(), "confirm.answered"), [{"result": "not_available"}])

        app.desktop.close_window(windows[0])
        self.assertEqual(self.program.wait(app.WAIT_SECONDS), 0, self.program.text())
        # GLib's critical warnings mean a toolkit or service call was refused.
        self.assertNotIn("CRITICAL", self.program.text())
        exporting = app.desktop.start([app.PROGRAM, "--diagnostics-export"])
        self.assertEqual(exporting.wait(app.WAIT_SECONDS), 0, exporting.text())

        # Nowhere the shell writes: its output, the journal, an export bundle.
        self.assertNotIn(STAND_IN_SECRET, self.program.text())
        self.assertNotIn(STAND_IN_SECRET, exporting.text())
        bundles = glob.glob(os.path.join(app.desktop.diagnostics, "export", "*.zip"))
        self.assertEqual(len(bundles), 1, exporting.text())
        with zipfile.ZipFile(bundles[0]) as bundle:
            for name in bundle.namelist():
                self.assertNotIn(STAND_IN_SECRET.encode(), bundle.read(name), name)
        for path in glob.glob(os.path.join(app.desktop.diagnostics, "**", "*"), recursive=True):
            if os.path.isfile(path) and not path.endswith(".zip"):
                with open(path, "rb") as written:
                    self.assertNotIn(STAND_IN_SECRET.encode(), written.read(), path)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
