"""The product binary and the local runtime at launch: a runtime that already answers on
the product's port is adopted, one that comes up while the shell waits for the installed
supervisor is adopted and shown on the dashboard through zyt://state, and with none the
failure is recorded at once and the dashboard sees nothing answering. The runtime is the
stand-in server on 127.0.0.1:8765, the supervisor the stand-in program.
Usage: runtime_at_launch_test.py <orvantide-desktop> <output folder>"""

import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import time
import unittest
from datetime import datetime

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_app_test as app  # noqa: E402

PEERS = os.path.join(os.path.dirname(HERE), "peers")
RUNTIME_PORT = 8765
BASE_URL = f"http://127.0.0.1:{RUNTIME_PORT}"
# Other runs may hold the port for a while; the wait for it is bounded.
PORT_WAIT_SECONDS = 60
SYSTEM_PATH = "/usr/bin:/bin"
HEALTHY = {"GET /api/health": {"status": 200, "body": "ok"}}
UNHEALTHY = {"GET /api/health": {"status": 503, "body": "starting"}}


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


def port_answers():
    try:
        with socket.create_connection(("127.0.0.1", RUNTIME_PORT), timeout=1):
            return True
    except OSError:
        return False


def end_with_this_test():
    """In the child before it runs: the child is killed when this test's process dies, so a
    test killed at its time-out leaves no stand-in holding the port."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def write_routes(path, routes):
    with open(path + ".part", "w") as routes_file:
        json.dump(routes, routes_file)
    os.replace(path + ".part", path)


class StandInRuntime:
    """The runtime stand-in listening on the product's port, answering as its routes file
    says; every request lands in its log."""

    def __init__(self, folder, routes):
        self.routes = os.path.join(folder, "runtime-routes.json")
        self.log = os.path.join(folder, "runtime-requests.jsonl")
        write_routes(self.routes, routes)
        deadline = time.monotonic() + PORT_WAIT_SECONDS
        while True:
            self.process = subprocess.Popen(
                ["/usr/bin/python3", os.path.join(PEERS, "runtime_server.py"), "--routes", self.routes,
                 "--log", self.log, "--port", str(RUNTIME_PORT)],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, preexec_fn=end_with_this_test)
            line = self.process.stdout.readline()
            if line.startswith("PORT "):
                return
            self.process.wait(timeout=10)
            if time.monotonic() > deadline:
                raise RuntimeError(f"port {RUNTIME_PORT} stayed taken")
            time.sleep(0.5)

    def answer(self, routes):
        write_routes(self.routes, routes)

    def requests(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as lines:
            return [json.loads(line) for line in lines if line.strip()]

    def close(self):
        self.process.kill()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def timestamp(record):
    return datetime.strptime(record["ts"], "%Y-%m-%dT%H:%M:%S.%fZ")


def zyt_status_shown(nodes):
    """The dashboard's zyt_status answer, once it shows one."""
    for node in nodes:
        if node.text.startswith("zyt_status {"):
            return json.loads(node.text[len("zyt_status "):])
    return None


def zyt_state_shown(nodes):
    """The last zyt://state payload the dashboard shows, once it shows one."""
    for node in nodes:
        if node.text.startswith("{") and '"ok"' in node.text:
            try:
                return json.loads(node.text)
            except ValueError:
                return None
    return None


def runner_records(path):
    return [record["kind"] for record in app.records(path) if record["kind"].startswith("runner.")]


class RuntimeAtLaunch(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        self.folder = os.path.dirname(app.desktop.home)
        self.program = None
        self.runtime = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(app.WAIT_SECONDS)
        if self.runtime:
            self.runtime.close()

    def launch(self, path=SYSTEM_PATH, extra_env=None):
        app.write_prefs(close_to_tray=False, notifications=True)
        env = {"PATH": path}
        env.update(extra_env or {})
        self.program = app.desktop.start([app.PROGRAM], env)
        windows = app.desktop.find_windows(app.TITLE, app.WAIT_SECONDS)
        self.assertEqual(len(windows), 1, self.program.text())
        return windows[0]

    def wait_for_page(self, ready):
        nodes = app.page_reader.wait_for_page(app.APPLICATION, ready, app.WAIT_SECONDS)
        self.assertIsNotNone(nodes, app.page_reader.wait_for_page.last)
        return nodes

    def wait_for_record(self, kind):
        self.assertTrue(app.wait_until(lambda: kind in app.kinds(app.first_launch_file()), app.WAIT_SECONDS),
                        app.kinds(app.first_launch_file()))

    def close_and_expect_exit_0(self, window):
        app.desktop.close_window(window)
        code = self.program.wait(app.WAIT_SECONDS)
        self.assertEqual(code, 0, self.program.text())

    def test_a_runtime_answering_at_launch_is_adopted(self):
        self.runtime = StandInRuntime(self.folder, HEALTHY)
        window = self.launch()
        nodes = self.wait_for_page(lambda nodes: zyt_status_shown(nodes) is not None)
        self.assertEqual(zyt_status_shown(nodes), {"running": True, "origin": "Adopted", "url": BASE_URL})
        self.close_and_expect_exit_0(window)

        launch = app.first_launch_file()
        self.assertEqual(app.of_kind(launch, "runner.adopted"),
                         [{"evidence": "health_probe", "port": RUNTIME_PORT, "pid": "unknown", "ownership": "adopted"}])
        self.assertEqual(runner_records(launch), ["runner.adopted", "runner.released"])
        self.assertEqual(app.of_kind(launch, "runner.released"),
                         [{"pid": None, "terminated": False, "ownership": "adopted"}])
        # The health probe carries nothing of the shell's own; with no token file the
        # komorebi autostart is given up before any request.
        requests = self.runtime.requests()
        self.assertTrue(requests)
        self.assertEqual({(request["method"], request["path"]) for request in requests}, {("GET", "/api/health")})
        self.assertFalse(any("x-zyt-token" in request["headers"] for request in requests), requests)
        self.assertIn("[desktop] komorebi autostart: zyt token not found at", self.program.text())

    def test_a_runtime_coming_up_under_the_installed_supervisor_is_shown_on_the_dashboard(self):
        self.runtime = StandInRuntime(self.folder, UNHEALTHY)
        bin_folder = os.path.join(self.folder, "bin")
        os.makedirs(bin_folder)
        os.symlink(os.path.join(PEERS, "zyt-supervisor"), os.path.join(bin_folder, "zyt-supervisor"))
        started = os.path.join(self.folder, "supervisor-starts.jsonl")
        window = self.launch(path=bin_folder + ":" + SYSTEM_PATH, extra_env={"ZYT_STANDIN_RECORD": started})

        # The shell waits for the runtime it had started; it answers only once the page
        # listens, so the page sees the outcome arrive.
        self.wait_for_page(app.dashboard_shows(close_to_tray=False, notifications=True))
        self.wait_for_record("runner.started_detached")
        self.runtime.answer(HEALTHY)
        nodes = self.wait_for_page(lambda nodes: zyt_state_shown(nodes) is not None)
        self.assertEqual(zyt_state_shown(nodes), {"ok": True, "origin": "Adopted"})
        self.assertIn("zyt://state", app.events_seen(nodes))
        self.close_and_expect_exit_0(window)

        launch = app.first_launch_file()
        self.assertEqual(runner_records(launch), ["runner.started_detached", "runner.healthy", "runner.released"])
        detached = app.of_kind(launch, "runner.started_detached")[0]
        pid = detached["pid"]
        self.assertEqual(detached, {"exe_name": "zyt-supervisor", "exe_dir": bin_folder, "pid": pid,
                                    "log": "fresh", "ownership": "desktop_started_detached"})
        healthy = app.of_kind(launch, "runner.healthy")[0]
        self.assertEqual((healthy["pid"], healthy["ownership"]), (pid, "desktop_started_detached"))
        self.assertGreaterEqual(healthy["wait_ms"], 0)
        self.assertEqual(app.of_kind(launch, "runner.released"),
                         [{"pid": pid, "terminated": False, "ownership": "desktop_started_detached"}])

        with open(started) as lines:
            starts = [json.loads(line) for line in lines if line.strip()]
        self.assertEqual([(start["argv"][1:], start["pid"]) for start in starts], [(["--no-browser"], pid)])
        self.assertEqual(starts[0]["env"]["PATH"], bin_folder + ":" + SYSTEM_PATH)
        # Both of the supervisor's streams went to its log in the user's home.
        with open(os.path.join(app.desktop.home, ".zyt", "supervisor-desktop.log")) as log:
            self.assertEqual(log.read().splitlines(),
                             ["stand-in runtime: standard output", "stand-in runtime: standard error"])

    def test_with_no_runtime_the_failure_is_recorded_at_once(self):
        self.assertTrue(app.wait_until(lambda: not port_answers(), PORT_WAIT_SECONDS),
                        f"something listens on {RUNTIME_PORT}")
        window = self.launch()
        nodes = self.wait_for_page(lambda nodes: zyt_status_shown(nodes) is not None)
        self.assertEqual(zyt_status_shown(nodes), {"running": False, "origin": None, "url": BASE_URL})
        self.wait_for_record("runner.start_failed")
        self.close_and_expect_exit_0(window)

        launch = app.first_launch_file()
        self.assertEqual(runner_records(launch), ["runner.start_failed"])
        self.assertEqual(app.of_kind(launch, "runner.start_failed"),
                         [{"code": "bundled_python_missing", "os_error": None, "ownership": "desktop_owned"}])
        # Neither a supervisor on PATH nor a shipped runtime: nothing to wait for.
        by_kind = {record["kind"]: record for record in app.records(launch)}
        waited = timestamp(by_kind["runner.start_failed"]) - timestamp(by_kind["shell.setup"])
        self.assertLess(waited.total_seconds(), 10, waited)
        self.assertIn("[desktop] bundled zyt runtime not found", self.program.text())
        self.assertNotIn("komorebi autostart", self.program.text())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
