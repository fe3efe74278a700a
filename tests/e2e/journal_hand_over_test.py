"""The product binary under Xvfb: a running instance and the launches that hand their links
over to it. Every launch that hands over opens a launch file of its own and sweeps the
journal; the running instance's file must stay, and after the instance is killed the next
start judges that instance, not one of the launches that handed over.
Usage: journal_hand_over_test.py <orvantide-desktop> <output folder>"""

import glob
import json
import os
import signal
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession, wait_until  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "orvantide-desktop"
TITLE = "Orvantide"
WAIT_SECONDS = 60
HAND_OVERS = 45

desktop = None


def setUpModule():
    global desktop
    desktop = DesktopSession()


def tearDownModule():
    desktop.close()


def launch_files():
    return sorted(glob.glob(os.path.join(desktop.diagnostics, "launches", "*.jsonl")))


def records(path):
    with open(path) as lines:
        return [json.loads(line) for line in lines if line.strip()]


def open_files(pid):
    """The targets of the process's open descriptors."""
    targets = []
    folder = f"/proc/{pid}/fd"
    for name in os.listdir(folder):
        try:
            targets.append(os.readlink(os.path.join(folder, name)))
        except OSError:
            pass
    return targets


class JournalHandOver(unittest.TestCase):
    def setUp(self):
        desktop.fresh_home()
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            if program.process.poll() is None:
                program.process.kill()
                program.wait(WAIT_SECONDS)

    def start_primary(self):
        program = desktop.start([PROGRAM])
        self.programs.append(program)
        self.assertEqual(len(desktop.find_windows(TITLE, WAIT_SECONDS)), 1, program.text())
        return program

    def test_the_running_instance_keeps_its_file_and_is_judged_after_many_hand_overs(self):
        primary = self.start_primary()
        files = launch_files()
        self.assertEqual(len(files), 1, files)
        primary_file = files[0]
        self.assertTrue(wait_until(lambda: "shell.setup" in [r["kind"] for r in records(primary_file)], WAIT_SECONDS))

        for n in range(HAND_OVERS):
            second = desktop.start([PROGRAM, f"orvantide://join/{n}"])
            self.assertEqual(second.wait(WAIT_SECONDS), 0, second.text())

        # Retention ran in the launches that handed over, and never took the running
        # instance's file: it is still there, and the instance does not write to a
        # deleted one.
        files = launch_files()
        self.assertIn(primary_file, files)
        self.assertLessEqual(len(files), 41, files)
        held = [target for target in open_files(primary.process.pid) if target.endswith(".jsonl")
                or target.endswith(".jsonl (deleted)")]
        self.assertEqual(set(held), {primary_file}, held)
        received = lambda: [r["kind"] for r in records(primary_file)].count("links.received")  # noqa: E731
        self.assertTrue(wait_until(lambda: received() == HAND_OVERS, WAIT_SECONDS), received())
        swept = [path for path in files
                 if "diagnostics.retention" in [r["kind"] for r in records(path)]]
        self.assertTrue(swept, "no launch that handed over swept the journal")

        # The instance dies without a word; the next start judges it, not a hand-over.
        primary.process.send_signal(signal.SIGKILL)
        self.assertEqual(primary.wait(WAIT_SECONDS), -signal.SIGKILL)
        before = set(launch_files())
        following = self.start_primary()
        new_files = [path for path in launch_files() if path not in before]
        self.assertEqual(len(new_files), 1, new_files)
        prior = [r for r in records(new_files[0]) if r["kind"] == "prior.launch"]
        self.assertEqual(len(prior), 1, records(new_files[0]))
        self.assertEqual(prior[0]["file"], os.path.basename(primary_file))
        self.assertEqual(prior[0]["verdict"], "no_completion_marker")
        self.assertNotEqual(prior[0]["last_kind"], "instance.checking")
        self.assertIsNone(following.process.poll(), following.text())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
