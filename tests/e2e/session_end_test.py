"""The product binary and the end of the desktop session, under Xvfb: SIGTERM (what the
session's end and systemd send) and the desktop's session manager on the session bus (a
stand-in owning org.gnome.SessionManager) each end the program with exit code 0 after
`shutdown.intent` {session_end} and `shutdown.completed`, and the next launch judges that
launch clean. A query, a called-off end and an end sent by anyone but the manager leave
the program running.
Usage: session_end_test.py <orvantide-desktop> <output folder>"""

import os
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_app_test as app  # noqa: E402
from desktop_session import Program  # noqa: E402

PEERS = os.path.join(os.path.dirname(HERE), "peers")
WAIT_SECONDS = app.WAIT_SECONDS
ENDINGS = ["shutdown.intent", "shutdown.completed"]
# The name the program registers with the session manager under.
APP_ID = "orvantide-desktop"


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


class StandInSessionManager:
    """tests/peers/session_manager.py on the test desktop's bus, told what to send on its
    standard input."""

    def __init__(self, bus_address, *mode):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(PEERS, "session_manager.py"), bus_address, APP_ID, *mode],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.program = Program(self.process)
        ready = self.program.wait_for_line(lambda line: line == "ready", WAIT_SECONDS)
        if ready is None:
            raise RuntimeError("the stand-in session manager did not start: " + self.program.text())

    def send(self, word):
        self.process.stdin.write((word + "\n").encode())
        self.process.stdin.flush()
        return self.program.wait_for_line(lambda line: line == "sent " + word, WAIT_SECONDS)

    def wait_for(self, prefix):
        return self.program.wait_for_line(lambda line: line.startswith(prefix), WAIT_SECONDS)

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class SessionEnd(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        app.write_prefs(close_to_tray=False, notifications=True)
        self.programs = []
        self.manager = None

    def tearDown(self):
        for program in self.programs:
            if program.process.poll() is None:
                program.process.kill()
                program.wait(WAIT_SECONDS)
        if self.manager:
            self.manager.close()

    def launch(self):
        """The program started and its setup done (the session-end watch is in place)."""
        before = set(app.launch_files())
        program = app.desktop.start([app.PROGRAM])
        self.programs.append(program)
        self.assertEqual(len(app.desktop.find_windows(app.TITLE, WAIT_SECONDS)), 1, program.text())
        own = lambda: sorted(set(app.launch_files()) - before)  # noqa: E731
        self.assertTrue(app.wait_until(lambda: own() and "shell.tray_ready" in app.kinds(own()[0]), WAIT_SECONDS),
                        program.text())
        path = own()[0]
        self.assertEqual(app.of_kind(path, "shell.session_end_hook"), [{"installed": True}])
        return program, path

    def expect_ended_by_the_session(self, program, path):
        code = program.wait(WAIT_SECONDS)
        self.assertEqual(code, 0, program.text())
        self.assertNotIn("CRITICAL", program.text())
        launch = app.kinds(path)
        self.assertEqual([kind for kind in launch if kind in ENDINGS], ENDINGS, launch)
        self.assertEqual(launch[-1], "shutdown.completed", launch)
        self.assertEqual(app.of_kind(path, "shutdown.intent"), [{"reason": "session_end"}])

    def expect_next_launch_judges_it_clean(self, path):
        program, next_path = self.launch()
        prior = app.of_kind(next_path, "prior.launch")
        self.assertEqual(len(prior), 1, app.kinds(next_path))
        self.assertEqual(prior[0]["file"], os.path.basename(path))
        self.assertEqual(prior[0]["verdict"], "clean")
        self.assertEqual(prior[0]["intent_reason"], "session_end")
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(WAIT_SECONDS), 0, program.text())

    def test_sigterm_ends_the_program_cleanly_as_the_session_end(self):
        program, path = self.launch()
        program.process.send_signal(signal.SIGTERM)
        self.expect_ended_by_the_session(program, path)
        self.expect_next_launch_judges_it_clean(path)

    def test_the_session_manager_ends_the_program_after_its_answer(self):
        self.manager = StandInSessionManager(app.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        program, path = self.launch()
        registered = self.manager.wait_for("registered " + APP_ID)
        self.assertIsNotNone(registered, self.manager.program.text())

        # A query is answered and changes nothing; so do a called-off end and an end sent
        # from a connection that does not own the manager's name.
        self.assertIsNotNone(self.manager.send("query"))
        self.assertEqual(self.manager.wait_for("response "), "response true ", self.manager.program.text())
        for word in ("cancel", "spoof"):
            self.assertIsNotNone(self.manager.send(word))
        # A round trip through the program after those signals: it still answers a query.
        self.assertIsNotNone(self.manager.send("query"))
        self.assertEqual(self.manager.wait_for("response "), "response true ", self.manager.program.text())
        self.assertIsNone(program.process.poll(), program.text())
        self.assertEqual([kind for kind in app.kinds(path) if kind in ENDINGS], [])

        self.assertIsNotNone(self.manager.send("end"))
        self.assertEqual(self.manager.wait_for("response "), "response true ", self.manager.program.text())
        self.expect_ended_by_the_session(program, path)
        self.expect_next_launch_judges_it_clean(path)

    def test_a_query_sent_as_the_program_registers_is_answered(self):
        # The manager may speak before its answer to the registration has been handled.
        self.manager = StandInSessionManager(app.desktop.env["DBUS_SESSION_BUS_ADDRESS"], "query-at-once")
        program, path = self.launch()
        self.assertIsNotNone(self.manager.wait_for("registered " + APP_ID), self.manager.program.text())
        self.assertEqual(self.manager.wait_for("response "), "response true ", self.manager.program.text())
        self.assertIsNone(program.process.poll(), program.text())
        program.process.send_signal(signal.SIGTERM)
        self.expect_ended_by_the_session(program, path)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
