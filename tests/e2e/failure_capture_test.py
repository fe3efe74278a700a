"""The product failing for real under Xvfb: a null dereference, an abort and an uncaught
exception on the UI thread and on a worker thread, a corrupted heap, and a killed web
process. Each leaves its critical record and the process ends (never hangs); the next
launch judges it. Then a soak: the product killed 200 times while it writes records as fast
as it can, every launch file reading back with at most its last line broken.
Usage: failure_capture_test.py <failing product> <output folder>"""

import glob
import json
import os
import random
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "orvantide-failing"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "failure_capture_out"
WAIT_SECONDS = 60
SOAK_LAUNCHES = 200
JUDGED_AFTER_A_KILL = {"no_completion_marker", "intent_without_completion", "clean"}

desktop = None


def setUpModule():
    global desktop
    desktop = DesktopSession()
    os.makedirs(OUTPUT, exist_ok=True)


def tearDownModule():
    desktop.close()


def launch_files():
    return sorted(glob.glob(os.path.join(desktop.diagnostics, "launches", "*.jsonl")))


def read_lines(path):
    """(records, broken line numbers) of a launch file; a record is one JSON object."""
    records, broken = [], []
    try:
        with open(path, "rb") as source:
            lines = source.read().split(b"\n")
    except FileNotFoundError:
        return records, broken
    if lines and lines[-1] == b"":
        lines.pop()
    for number, line in enumerate(lines):
        try:
            value = json.loads(line)
            if not isinstance(value, dict):
                raise ValueError
            records.append(value)
        except ValueError:
            broken.append(number)
    return records, broken


def kinds(path):
    return [record.get("kind") for record in read_lines(path)[0]]


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def new_file(before):
    """The launch file that appeared since `before`, once there is one."""
    found = []

    def appeared():
        found[:] = [path for path in launch_files() if path not in before]
        return len(found) == 1
    return found[0] if wait_until(appeared, WAIT_SECONDS) else None


class FailureCapture(unittest.TestCase):
    def setUp(self):
        desktop.fresh_home()
        self.programs = []
        self.trigger = os.path.join(desktop.home, "fail-now")

    def tearDown(self):
        for program in self.programs:
            if program.process.poll() is None:
                program.process.kill()
                program.wait(WAIT_SECONDS)

    def launch(self, failure=None):
        before = set(launch_files())
        extra = {"ORVANTIDE_TEST_TRIGGER": self.trigger}
        if failure:
            extra["ORVANTIDE_TEST_FAILURE"] = failure
        program = desktop.start([PROGRAM], extra_env=extra)
        self.programs.append(program)
        path = new_file(before)
        self.assertIsNotNone(path, program.text())
        return program, path

    def launch_until_ready(self, failure=None):
        program, path = self.launch(failure)
        self.assertTrue(wait_until(lambda: "webview.hooks" in kinds(path), WAIT_SECONDS), program.text())
        return program, path

    def prior_launch_of_next_start(self):
        """The verdict the next launch writes on the one before, then that launch ends."""
        if os.path.exists(self.trigger):
            os.remove(self.trigger)
        program, path = self.launch()
        self.assertTrue(wait_until(lambda: "prior.launch" in kinds(path), WAIT_SECONDS), program.text())
        prior = [record for record in read_lines(path)[0] if record.get("kind") == "prior.launch"][0]
        program.process.kill()
        program.wait(WAIT_SECONDS)
        return prior

    def test_each_failure_leaves_its_record_ends_the_process_and_is_judged_next_time(self):
        # failure, the record, its fields, how the process ends (a signal or an exit code)
        cases = [
            ("null_main", "shell.native_exception", {"code": "access_violation"}, -signal.SIGSEGV),
            ("null_worker", "shell.native_exception", {"code": "access_violation"}, -signal.SIGSEGV),
            ("abort_main", "shell.native_exception", {"code": "abort"}, -signal.SIGABRT),
            ("abort_worker", "shell.native_exception", {"code": "abort"}, -signal.SIGABRT),
            ("heap_main", "shell.native_exception", {"code": "abort"}, -signal.SIGABRT),
            ("throw_main", "shell.panic", {"code": "other", "thread": "main"}, 101),
        ]
        for failure, kind, expected, ending in cases:
            with self.subTest(failure=failure):
                program, path = self.launch_until_ready(failure)
                open(self.trigger, "w").close()
                code = program.wait(WAIT_SECONDS)
                self.assertEqual(code, ending, program.text())
                records, broken = read_lines(path)
                self.assertEqual(broken, [])
                last = records[-1]
                self.assertEqual(last["kind"], kind, [r["kind"] for r in records])
                self.assertEqual({key: last[key] for key in expected}, expected, last)
                self.assertNotIn("deliberate", json.dumps(records))
                prior = self.prior_launch_of_next_start()
                self.assertEqual((prior["verdict"], prior["last_kind"], prior["prior_launch_id"]),
                                 ("no_completion_marker", kind, last["launch_id"]), prior)

    def test_an_exception_on_a_named_thread_is_recorded_and_the_program_goes_on(self):
        program, path = self.launch_until_ready("throw_worker")
        open(self.trigger, "w").close()
        self.assertTrue(wait_until(lambda: "shell.panic" in kinds(path), WAIT_SECONDS), program.text())
        panic = [record for record in read_lines(path)[0] if record["kind"] == "shell.panic"][0]
        self.assertEqual((panic["code"], panic["thread"]), ("other", "failing-worker"), panic)
        self.assertIsNone(program.process.poll(), program.text())
        self.assertIn("thread 'failing-worker' panicked", "\n".join(program.output) or program.text())

    def test_a_killed_web_process_is_recorded_and_the_page_comes_back(self):
        program, path = self.launch_until_ready()
        self.assertTrue(wait_until(lambda: "frontend.ready" in kinds(path), WAIT_SECONDS), program.text())
        children = subprocess.run(["pgrep", "-P", str(program.process.pid), "WebKitWebProces"],
                                  capture_output=True, text=True).stdout.split()
        self.assertTrue(children, "no web process under the program")
        for child in children:
            os.kill(int(child), signal.SIGKILL)
        self.assertTrue(wait_until(lambda: "webview.process_failed" in kinds(path), WAIT_SECONDS), program.text())
        failed = [record for record in read_lines(path)[0] if record["kind"] == "webview.process_failed"]
        self.assertEqual([record["kind_code"] if "kind_code" in record else record.get("kind") for record in failed][:1],
                         ["webview.process_failed"])
        self.assertIn("render_process_crashed", json.dumps(failed))
        # The page is loaded again in a new web process and reports itself ready again.
        self.assertTrue(wait_until(lambda: kinds(path).count("frontend.ready") >= 2, WAIT_SECONDS), kinds(path))
        self.assertIsNone(program.process.poll())

    def test_killed_while_writing_heavily_every_file_reads_back_and_is_judged(self):
        random.seed(20261227)
        verdicts = {}
        broken_last = 0
        for launch in range(SOAK_LAUNCHES):
            program, path = self.launch("flood")
            self.assertTrue(wait_until(lambda: "soak.record" in kinds(path), WAIT_SECONDS), program.text())
            time.sleep(random.uniform(0, 0.05))
            program.process.send_signal(signal.SIGKILL)
            program.wait(WAIT_SECONDS)
            records, broken = read_lines(path)
            self.assertTrue(all(number == len(records) + len(broken) - 1 for number in broken),
                            (launch, path, broken))
            broken_last += len(broken)
            if launch > 0:
                prior = [record for record in records if record.get("kind") == "prior.launch"]
                self.assertEqual(len(prior), 1, (launch, kinds(path)[:8]))
                verdicts[prior[0]["verdict"]] = verdicts.get(prior[0]["verdict"], 0) + 1
        self.assertLessEqual(set(verdicts), JUDGED_AFTER_A_KILL, verdicts)
        with open(os.path.join(OUTPUT, "soak.json"), "w") as summary:
            json.dump({"launches": SOAK_LAUNCHES, "files_with_a_broken_last_line": broken_last,
                       "verdicts": verdicts}, summary)
        print("soak:", SOAK_LAUNCHES, "launches,", broken_last, "broken last lines, verdicts", verdicts)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
