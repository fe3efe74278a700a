"""The product binary with files: a second launch naming a text file hands it to the
running instance, whose dashboard is told with files://open, takes it and reads its text;
a save through the desktop's real save dialog, driven with xdotool, writes the file, and
revealing it asks the file manager (a stand-in on the session bus) to show it. At launch
the file association's desktop entry is written.
Usage: files_test.py <orvantide-desktop> <output folder>"""

import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_app_test as app  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"
FILE_MANAGER = "org.freedesktop.FileManager1"
FILE_MANAGER_PATH = "/org/freedesktop/FileManager1"
NOTE_TEXT = "Saved from the Orvantide dashboard.\n"


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


def texts(nodes):
    return [node.text for node in nodes]


class FileManagerStandIn:
    """A file manager on the test's session bus that answers ShowItems and keeps a log of
    its calls."""

    def __init__(self, env, log):
        self.env = env
        self.log = log
        self.process = subprocess.Popen(
            [SYSTEM_PYTHON, "-m", "dbusmock", "--session", "-l", log, FILE_MANAGER, FILE_MANAGER_PATH,
             FILE_MANAGER], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + app.WAIT_SECONDS
        add_method = ("org.freedesktop.DBus.Mock.AddMethod", f"'{FILE_MANAGER}'", "'ShowItems'", "'ass'", "''", "''")
        while not self._call(*add_method):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the file manager stand-in did not start")
            time.sleep(0.2)

    def _call(self, method, *arguments):
        command = ["gdbus", "call", "--session", "--dest", FILE_MANAGER, "--object-path", FILE_MANAGER_PATH,
                   "--method", method, *arguments]
        return subprocess.run(command, env=self.env, capture_output=True, timeout=30).returncode == 0

    def calls(self):
        try:
            with open(self.log) as log:
                return log.read()
        except OSError:
            return ""

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Files(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        self.program = None
        self.file_manager = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(app.WAIT_SECONDS)
        if self.file_manager:
            self.file_manager.close()

    def start_first(self):
        app.write_prefs(close_to_tray=False, notifications=True)
        self.program = app.desktop.start([app.PROGRAM])
        windows = app.desktop.find_windows(app.TITLE, app.WAIT_SECONDS)
        self.assertEqual(len(windows), 1, self.program.text())
        self.wait_for_page(app.dashboard_shows(close_to_tray=False, notifications=True))
        return windows[0]

    def wait_for_page(self, ready):
        nodes = app.page_reader.wait_for_page(app.APPLICATION, ready, app.WAIT_SECONDS)
        self.assertIsNotNone(nodes, app.page_reader.wait_for_page.last)
        return nodes

    def close_and_expect_exit_0(self, window):
        app.desktop.close_window(window)
        self.assertEqual(self.program.wait(app.WAIT_SECONDS), 0, self.program.text())

    def test_a_second_launch_naming_a_text_file_puts_it_in_the_inbox(self):
        window = self.start_first()
        folder = os.path.join(app.desktop.home, "Documents")
        os.makedirs(folder)
        with open(os.path.join(folder, "notes.txt"), "w") as notes:
            notes.write("shared from the file manager\n")

        # Relative to the second launch's own working folder, as a file manager starts it.
        second = app.desktop.start([app.PROGRAM, "notes.txt"], cwd=folder)
        self.assertEqual(second.wait(app.WAIT_SECONDS), 0, second.text())
        shared = "Shared notes.txt (text, 29 bytes): shared from the file manager"
        self.wait_for_page(lambda nodes: "files://open" in app.events_seen(nodes) and shared in texts(nodes))
        self.assertTrue(app.wait_until(lambda: app.of_kind(app.first_launch_file(), "share_in.received"),
                                       app.WAIT_SECONDS))
        self.assertEqual(app.of_kind(app.first_launch_file(), "share_in.received"), [{"count": 1}])
        self.assertEqual(app.of_kind(app.first_launch_file(), "share_in.read"), [{"truncated": False}])

        # Every launch writes the association through which file managers offer the program.
        self.assertIn({"ok": True}, app.of_kind(app.first_launch_file(), "share_in.registered"))
        entry = os.path.join(app.desktop.env["XDG_DATA_HOME"], "applications", "Orvantide.SharedFile.desktop")
        with open(entry) as desktop_entry:
            text = desktop_entry.read()
        self.assertIn('Exec="' + app.PROGRAM + '" %f\n', text)
        self.assertIn("MimeType=image/png;image/jpeg;", text)
        self.close_and_expect_exit_0(window)

    def test_a_save_through_the_real_dialog_writes_the_file_and_reveals_it(self):
        self.file_manager = FileManagerStandIn(app.desktop.env, os.path.join(app.desktop.home, "file-manager.log"))
        window = self.start_first()
        nodes = app.page_reader.page_nodes(app.APPLICATION)
        self.assertTrue(app.page_reader.find(nodes, "push button", "Save a file").activate())

        dialogs = app.desktop.find_windows("Save", app.WAIT_SECONDS)
        self.assertEqual(len(dialogs), 1, self.program.text())
        target = os.path.join(app.desktop.home, "chosen note.txt")
        env = app.desktop.env
        # The name field has the focus with the offered name in it; it takes a whole path.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(dialogs[0])], env=env, check=True, timeout=30)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], env=env, check=True, timeout=30)
        subprocess.run(["xdotool", "type", "--delay", "20", target], env=env, check=True, timeout=60)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True, timeout=30)

        saved = 'save_file "' + target + '"'
        self.wait_for_page(lambda nodes: saved in texts(nodes) and "reveal_saved null" in texts(nodes))
        with open(target) as note:
            self.assertEqual(note.read(), NOTE_TEXT)
        self.assertEqual(app.of_kind(app.first_launch_file(), "save_out.saved"), [{}])
        self.assertTrue(app.wait_until(lambda: "ShowItems" in self.file_manager.calls(), app.WAIT_SECONDS))
        self.assertIn("file://" + app.desktop.home + "/chosen%20note.txt", self.file_manager.calls())
        self.close_and_expect_exit_0(window)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
