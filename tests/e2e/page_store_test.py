"""The product binary's page store under Xvfb: the stand-in dashboard stores a page of its
own making with plugin:ovpage|put and shows it in a frame from the URL it gets back
(ovpage://localhost/<id>); the framed page has no bridge to the shell. Opened on its own
in place of the dashboard, the same page has the bridge, but its calls are refused as a
remote page's are.
Usage: page_store_test.py <orvantide-desktop> <output folder>"""

import os
import re
import signal
import sys
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_app_test as app  # noqa: E402

WAIT_SECONDS = app.WAIT_SECONDS
STORED_AT = re.compile(r"^Stored at ovpage://localhost/[0-9a-f]{32}$")


def setUpModule():
    app.setUpModule()


def tearDownModule():
    app.tearDownModule()


def texts(nodes):
    return [node.text for node in nodes]


class PageStore(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        app.write_prefs(close_to_tray=False, notifications=True)
        self.program = None

    def tearDown(self):
        if self.program and self.program.process.poll() is None:
            self.program.process.kill()
            self.program.wait(WAIT_SECONDS)

    def wait_for_page(self, ready):
        nodes = app.page_reader.wait_for_page(app.APPLICATION, ready, WAIT_SECONDS)
        self.assertIsNotNone(nodes, app.page_reader.wait_for_page.last)
        return nodes

    def press(self, nodes, name):
        button = app.page_reader.find(nodes, "push button", name)
        self.assertIsNotNone(button, nodes)
        self.assertTrue(button.activate())

    def test_a_stored_page_is_shown_framed_without_a_bridge_and_refused_on_its_own(self):
        self.program = app.desktop.start([app.PROGRAM])
        self.assertEqual(len(app.desktop.find_windows(app.TITLE, WAIT_SECONDS)), 1, self.program.text())
        nodes = self.wait_for_page(lambda nodes: "Version 0.1.54" in texts(nodes))

        self.press(nodes, "Show a stored page")
        nodes = self.wait_for_page(lambda nodes: "Framed stored page: no bridge" in texts(nodes)
                                   and any(STORED_AT.match(text) for text in texts(nodes)))
        self.assertTrue(app.desktop.screenshot_when_drawn(os.path.join(app.OUTPUT, "framed-page.png"), WAIT_SECONDS))

        self.press(nodes, "Open the stored page")
        self.wait_for_page(lambda nodes: "Top stored page: refused: Command zyt_status not allowed by ACL"
                           in texts(nodes))

        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait(WAIT_SECONDS), 0, self.program.text())
        self.assertNotIn("CRITICAL", self.program.text())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
