"""The product binary and the page's own errors: built with the tests' own bundle
(page_errors_dashboard), whose page throws one uncaught error at every load, the shell's
capture records that it happened, once, without any of the page's text, beside the
page's readiness.
Usage: page_errors_test.py <orvantide-desktop-page-errors> <output folder>"""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_app_test as app  # noqa: E402

# What the page throws (page_errors_dashboard/scripts/events.js).
THROWN_MESSAGE = "page-errors test page: deliberate uncaught error"


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


class PageErrors(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        self.program = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(app.WAIT_SECONDS)

    def test_an_uncaught_error_is_recorded_once_without_the_pages_text(self):
        app.write_prefs(close_to_tray=False, notifications=True)
        self.program = app.desktop.start([app.PROGRAM])
        windows = app.desktop.find_windows(app.TITLE, app.WAIT_SECONDS)
        self.assertEqual(len(windows), 1, self.program.text())
        launch_kinds = lambda: app.kinds(app.first_launch_file())  # noqa: E731
        self.assertTrue(app.wait_until(lambda: {"frontend.error", "frontend.ready"} <= set(launch_kinds()),
                                       app.WAIT_SECONDS), launch_kinds())
        app.desktop.close_window(windows[0])
        self.assertEqual(self.program.wait(app.WAIT_SECONDS), 0, self.program.text())

        launch = app.first_launch_file()
        errors = app.of_kind(launch, "frontend.error")
        self.assertEqual(len(errors), 1, errors)
        error = errors[0]
        self.assertEqual((error["name"], error["is_error"]), ("Error", True), error)
        self.assertIsInstance(error["line"], int)
        self.assertIsInstance(error["col"], int)
        # The script's own file name is kept; the page's address, the message and the
        # stack are not.
        self.assertEqual(error["file"], "events.js")
        for value in error.values():
            if isinstance(value, str):
                self.assertNotIn("://", value, error)
                self.assertNotIn("deliberate", value, error)
        with open(launch) as launch_file:
            whole = launch_file.read()
        self.assertNotIn(THROWN_MESSAGE, whole)
        self.assertNotIn("deliberate uncaught", whole)
        self.assertEqual(len(app.of_kind(launch, "frontend.ready")), 1)
        self.assertEqual(app.kinds(launch)[-1], "shutdown.completed")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
