"""The product's update cycle under Xvfb, against the stand-in update service: the
dashboard's "Check for updates" reaches phase ready with the signed installer in the
stash; quitting from the tray then starts the staged installer with "/P" "/UPDATE" after
the update's records and marker, and the next launch reads the marker back. "Install the
update now" restarts into the framework's install, which ends the program with 0; the
end of the desktop session defers the install; an installer whose signature does not
hold is refused and never stashed.
The program is a test build whose updater is pointed at the stand-in, with the stand-in's
public key; each run has its own home, runtime folder and temporary folder.
Usage: updates_test.py <orvantide-updating> <output folder>"""

import glob
import json
import os
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(os.path.dirname(HERE), "peers")
sys.path.insert(0, HERE)
sys.path.insert(0, PEERS)
import desktop_app_test as app  # noqa: E402
from desktop_session import Program  # noqa: E402
from status_notifier_host import StatusNotifierHost  # noqa: E402
from update_signing import SigningKey  # noqa: E402

WAIT_SECONDS = app.WAIT_SECONDS
APPLICATION = os.path.basename(app.PROGRAM)
VERSION = "0.2.0"
TOKEN = "stand-in-update-token"  # the stand-in dashboard's (dashboard/scripts/updates.js)
INSTALLER_NAME = f"Orvantide-{VERSION}-setup.exe"
ARGUMENTS = "/P\n/UPDATE\n"
UPDATE_RECORDS = ["update.checked", "update.staged", "update.deferred", "update.install_failed", "update.failed",
                  "shutdown.intent", "update.applied_on", "shutdown.completed"]


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


def machine():
    return os.uname().machine


class UpdateService:
    """tests/peers/update_service.py on 127.0.0.1, offering the stand-in installer."""

    def __init__(self, folder):
        self.folder = folder
        self.routes = os.path.join(folder, "routes.json")
        self.log = os.path.join(folder, "requests.jsonl")
        self.write_routes({})
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "update_service.py"), "--routes", self.routes, "--log", self.log],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.program = Program(self.process)
        line = self.program.wait_for_line(lambda text: text.startswith("PORT "), WAIT_SECONDS)
        if line is None:
            raise RuntimeError("the stand-in update service did not start: " + self.program.text())
        self.base_url = "http://127.0.0.1:" + line.split()[1]
        self.endpoint = self.base_url + "/desktop/latest-{{target}}-{{arch}}.json"
        self.release_path = f"/desktop/latest-linux-{machine()}.json"

    def write_routes(self, routes):
        part = self.routes + ".part"
        with open(part, "w") as handle:
            json.dump(routes, handle)
        os.replace(part, self.routes)

    def offer(self, key, signed_bytes=None):
        """Offers VERSION: the installer behind the token, signed over `signed_bytes`
        (the installer's own bytes unless given)."""
        installer = os.path.join(PEERS, "update-installer")
        with open(installer, "rb") as handle:
            data = handle.read()
        record = {"version": VERSION, "notes": "Stand-in release", "url": self.base_url + "/files/installer",
                  "signature": key.sign_b64(data if signed_bytes is None else signed_bytes)}
        self.write_routes({
            self.release_path: {"body_json": record},
            "/files/installer": {"file": installer, "bearer": TOKEN},
        })

    def requests(self):
        return app.records(self.log) if os.path.exists(self.log) else []

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def marker_path():
    return os.path.join(app.desktop.env["XDG_CONFIG_HOME"], app.APP_ID, "update-ready.json")


def stash_folder():
    return os.path.join(app.desktop.env["XDG_DATA_HOME"], app.APP_ID, "updates")


def read_marker():
    with open(marker_path()) as handle:
        return json.load(handle)


def update_texts(nodes, prefix):
    """The JSON values the dashboard shows after `prefix` ("update_status ", ...)."""
    found = []
    for node in nodes:
        if node.text.startswith(prefix):
            try:
                found.append(json.loads(node.text[len(prefix):]))
            except ValueError:
                pass
    return found


def status_in_phase(phase):
    return lambda nodes: any(snapshot.get("phase") == phase for snapshot in update_texts(nodes, "update_status "))


class Updates(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        app.write_prefs(close_to_tray=False, notifications=True)
        self.folder = os.path.join(os.path.dirname(app.desktop.home), "service")
        os.makedirs(self.folder)
        # The program's own temporary folder: the installers it starts are written there
        # (beside its tray's icon files).
        self.temporary = os.path.join(os.path.dirname(app.desktop.home), "tmp")
        os.makedirs(self.temporary, mode=0o700)
        self.service = UpdateService(self.folder)
        self.key = SigningKey()
        self.service.offer(self.key)
        self.programs = []
        self.host = None

    def tearDown(self):
        for program in self.programs:
            if program.process.poll() is None:
                program.process.kill()
                program.wait(WAIT_SECONDS)
        if self.host:
            self.host.close()
        self.service.close()

    def launch(self):
        """The program started with its updater on the stand-in, its page loaded and its
        tray built; gives the program and its launch file."""
        before = set(app.launch_files())
        program = app.desktop.start([app.PROGRAM], extra_env={
            "ORVANTIDE_TEST_UPDATE_ENDPOINT": self.service.endpoint,
            "ORVANTIDE_TEST_UPDATE_PUBKEY": self.key.public_key_b64(),
            "TMPDIR": self.temporary,
        })
        self.programs.append(program)
        self.assertEqual(len(app.desktop.find_windows(app.TITLE, WAIT_SECONDS)), 1, program.text())
        own = lambda: sorted(set(app.launch_files()) - before)  # noqa: E731
        self.assertTrue(app.wait_until(lambda: own() and "shell.tray_ready" in app.kinds(own()[0]), WAIT_SECONDS),
                        program.text())
        self.wait_for_page(lambda nodes: app.page_reader.find(nodes, "push button", "Check for updates"))
        return program, own()[0]

    def wait_for_page(self, ready):
        nodes = app.page_reader.wait_for_page(APPLICATION, ready, WAIT_SECONDS)
        self.assertIsNotNone(nodes, app.page_reader.wait_for_page.last)
        return nodes

    def press(self, label):
        nodes = app.page_reader.page_nodes(APPLICATION)
        button = app.page_reader.find(nodes, "push button", label)
        self.assertIsNotNone(button, nodes)
        self.assertTrue(button.activate())

    def check_until_ready(self):
        """The dashboard's check, until its update_status shows the update ready."""
        self.press("Check for updates")
        nodes = self.wait_for_page(status_in_phase("ready"))
        self.assertIn({"phase": "ready", "version": VERSION, "notes": "Stand-in release", "error": None},
                      update_texts(nodes, "update_status "))
        self.assertIn("check_for_update null", [node.text for node in nodes])
        # The record was asked for without the token, the installer with it.
        requests = [(entry["path"], entry["headers"].get("authorization")) for entry in self.service.requests()]
        self.assertEqual(requests, [(self.service.release_path, None), ("/files/installer", "Bearer " + TOKEN)])
        self.assertTrue(os.path.exists(os.path.join(stash_folder(), INSTALLER_NAME)))
        self.assertEqual(read_marker(), {"version": VERSION, "via": None})

    def update_records(self, path):
        return [kind for kind in app.kinds(path) if kind in UPDATE_RECORDS]

    def started_installers(self, prefix):
        return glob.glob(os.path.join(self.temporary, prefix + "*"))

    def test_quitting_from_the_tray_starts_the_staged_installer_and_the_next_launch_reads_the_marker(self):
        self.host = StatusNotifierHost(app.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        program, path = self.launch()
        item = self.host.wait_for_item(WAIT_SECONDS)
        self.assertIsNotNone(item, program.text())
        self.check_until_ready()

        self.assertTrue(item.click("Quit"))
        code = program.wait(WAIT_SECONDS)
        self.assertEqual(code, 0, program.text())
        self.assertNotIn("CRITICAL", program.text())
        self.assertEqual(self.update_records(path), [
            "update.checked", "update.staged", "shutdown.intent", "shutdown.intent", "shutdown.intent",
            "update.applied_on", "shutdown.completed"])
        self.assertEqual(app.of_kind(path, "update.checked"), [{"result": "available", "version": VERSION}])
        self.assertEqual(app.of_kind(path, "shutdown.intent"), [
            {"reason": "tray_quit"}, {"reason": "exit_requested", "code": 0},
            {"reason": "update", "to_version": VERSION}])
        self.assertEqual(app.of_kind(path, "update.applied_on"), [{"via": "quit", "version": VERSION}])
        self.assertEqual(read_marker(), {"version": VERSION, "via": "quit"})

        # The installer, copied into a folder of this run's own, was started with its
        # arguments and wrote them down.
        folders = self.started_installers(f"orvantide-update-{program.process.pid}-")
        self.assertEqual(len(folders), 1, os.listdir(self.temporary))
        arguments = os.path.join(folders[0], INSTALLER_NAME + ".args")
        self.assertTrue(app.wait_until(lambda: os.path.exists(arguments), WAIT_SECONDS))
        with open(arguments) as handle:
            self.assertEqual(handle.read(), ARGUMENTS)

        # This build is still the old version: the next launch finds the update not
        # applied, and clears the marker and the stash.
        program, path = self.launch()
        self.assertEqual(app.of_kind(path, "update.not_applied"), [{"version": VERSION, "via": "quit"}])
        self.assertFalse(os.path.exists(marker_path()))
        self.assertFalse(os.path.exists(stash_folder()))
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(WAIT_SECONDS), 0, program.text())

    def test_install_now_restarts_into_the_install_which_ends_the_program_with_zero(self):
        program, path = self.launch()
        self.check_until_ready()
        before = set(app.launch_files())

        self.press("Install the update now")
        code = program.wait(WAIT_SECONDS)
        self.assertEqual(code, 0, program.text())
        self.assertNotIn("CRITICAL", program.text())
        # The install ended the process: no completed shut-down, and no restart of the
        # program itself.
        self.assertEqual(self.update_records(path), [
            "update.checked", "update.staged", "shutdown.intent", "shutdown.intent", "update.applied_on"])
        self.assertEqual(app.of_kind(path, "shutdown.intent"), [
            {"reason": "exit_requested", "code": 2147483647}, {"reason": "update", "to_version": VERSION}])
        self.assertEqual(app.of_kind(path, "update.applied_on"), [{"via": "tap", "version": VERSION}])
        self.assertEqual(read_marker(), {"version": VERSION, "via": "tap"})
        self.assertEqual(set(app.launch_files()) - before, set())

        folders = self.started_installers("orvantide-updater-")
        self.assertEqual(len(folders), 1, os.listdir(self.temporary))
        arguments = os.path.join(folders[0], VERSION + "-installer.args")
        self.assertTrue(app.wait_until(lambda: os.path.exists(arguments), WAIT_SECONDS))
        with open(arguments) as handle:
            self.assertEqual(handle.read(), ARGUMENTS)

    def test_the_end_of_the_session_defers_the_staged_install(self):
        program, path = self.launch()
        self.check_until_ready()

        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(WAIT_SECONDS), 0, program.text())
        self.assertEqual(self.update_records(path), [
            "update.checked", "update.staged", "shutdown.intent", "update.deferred", "shutdown.completed"])
        self.assertEqual(app.of_kind(path, "shutdown.intent"), [{"reason": "session_end"}])
        self.assertEqual(app.of_kind(path, "update.deferred"), [{"version": VERSION, "reason": "session_end"}])
        self.assertEqual(read_marker(), {"version": VERSION, "via": None})
        self.assertEqual(self.started_installers("orvantide-update"), [])

    def test_an_installer_whose_signature_does_not_hold_is_refused_and_never_stashed(self):
        self.service.offer(self.key, signed_bytes=b"other bytes")
        program, path = self.launch()
        self.press("Check for updates")
        nodes = self.wait_for_page(status_in_phase("failed"))
        self.assertIn({"phase": "failed", "version": VERSION, "notes": "Stand-in release",
                       "error": "authentication_failed"}, update_texts(nodes, "update_status "))
        self.assertEqual(app.of_kind(path, "update.failed"), [{"code": "authentication_failed", "version": VERSION}])
        self.assertEqual(os.listdir(stash_folder()) if os.path.exists(stash_folder()) else [], [])
        self.assertFalse(os.path.exists(marker_path()))

        # Nothing is ready, so quitting installs nothing.
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(WAIT_SECONDS), 0, program.text())
        self.assertEqual(self.update_records(path), [
            "update.checked", "update.failed", "shutdown.intent", "shutdown.completed"])
        self.assertEqual(self.started_installers("orvantide-update"), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
