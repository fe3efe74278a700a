"""The framework's built-in plugins end to end, under Xvfb: the plugins probe's page asks
about its own window (1440x900 at scale 1 on this display, titled "Orvantide") and makes
an image, a menu and a tray icon; the tray icon and its menu reach a stand-in tray host,
and a pick in that menu comes back to the page as an event.
Usage: plugins_probe_test.py <plugins_probe> <output folder>"""

import json
import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession  # noqa: E402
from status_notifier_host import StatusNotifierHost  # noqa: E402

PROBE = sys.argv[1] if len(sys.argv) > 1 else "plugins_probe"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "plugins_probe_out"
RUN_SECONDS = 180
WAIT_SECONDS = 60
SCREEN = (1600, 1000)


def records(lines):
    return [json.loads(line[len("record "):]) for line in lines if line.startswith("record ")]


class BuiltinPluginsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OUTPUT, exist_ok=True)
        cls.desktop = DesktopSession(*SCREEN)
        cls.host = StatusNotifierHost(cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        cls.labels = None
        try:
            program = cls.desktop.start([PROBE])
            item = cls.host.wait_for_item(WAIT_SECONDS)
            if item is not None:
                cls.labels = item.wait_for_labels(lambda labels: "Still checked" in labels, WAIT_SECONDS)
                cls.title = item.title()
                item.click("Hello from the page")
            cls.code = program.wait(RUN_SECONDS)
            cls.output = program.text()
            cls.records = records(program.output)
        finally:
            cls.host.close()
            cls.desktop.close()
        with open(os.path.join(OUTPUT, "run.txt"), "w") as log:
            log.write(cls.output)

    def reported(self, what):
        found = [r["value"] for r in self.records if r["what"] == what]
        self.assertEqual(len(found), 1, self.output)
        return found[0]

    def test_the_window_queries_answer_the_real_window(self):
        answers = self.reported("window")
        for key, reply in answers.items():
            self.assertTrue(reply["ok"], (key, reply))
        value = {key: reply["value"] for key, reply in answers.items()}
        self.assertEqual(value["title"], "Orvantide")
        self.assertEqual(value["app_name"], "Orvantide")
        self.assertEqual(value["scale_factor"], 1)
        self.assertEqual(value["inner_size"], {"width": 1440, "height": 900})
        self.assertEqual(value["webview_size"], {"width": 1440, "height": 900})
        # No window manager draws frames on this display.
        self.assertEqual(value["outer_size"], {"width": 1440, "height": 900})
        self.assertTrue(value["is_visible"])
        self.assertTrue(value["is_decorated"])
        self.assertTrue(value["is_resizable"])
        self.assertIn(value["theme"], ("light", "dark"))
        screen = value["primary_monitor"]
        self.assertEqual(screen["size"], {"width": SCREEN[0], "height": SCREEN[1]})
        self.assertEqual(screen["scale_factor"], 1)
        self.assertEqual(value["available_monitors"], [screen])
        self.assertEqual(value["current_monitor"], screen)
        cursor = value["cursor_position"]
        self.assertTrue(0 <= cursor["x"] < SCREEN[0] and 0 <= cursor["y"] < SCREEN[1], cursor)
        position = value["inner_position"]
        self.assertTrue(0 <= position["x"] < SCREEN[0] and 0 <= position["y"] < SCREEN[1], position)

    def test_the_page_tray_and_menu_reach_the_tray_host(self):
        made = self.reported("tray")
        for key, reply in made.items():
            self.assertTrue(reply["ok"], (key, reply))
        self.assertEqual(made["tray"]["value"]["id"], "probe-tray")
        self.assertEqual(self.labels, ["Hello from the page", "Still checked"], self.output)
        self.assertEqual(self.title, "Probe tray")

    def test_a_pick_in_the_page_menu_reaches_the_page(self):
        self.assertEqual(self.reported("menu_item"), {"id": "probe-hello"})
        self.assertIn("probe done 0", self.output)
        self.assertEqual(self.code, 0, self.output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
