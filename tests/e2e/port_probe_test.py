"""The desktop port on its own, under Xvfb: the probe's window run and its session-end
run. Usage: port_probe_test.py <port_probe> <output folder>"""

import os
import signal
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession  # noqa: E402
from status_notifier_host import StatusNotifierHost  # noqa: E402

PROBE = sys.argv[1] if len(sys.argv) > 1 else "port_probe"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "port_probe_out"
RUN_SECONDS = 120


class PortProbe(unittest.TestCase):
    def setUp(self):
        self.desktop = DesktopSession()
        os.makedirs(OUTPUT, exist_ok=True)

    def tearDown(self):
        self.desktop.close()

    def test_window_bridge_schemes_hooks_and_close(self):
        program = self.desktop.start([PROBE])
        code = program.wait(RUN_SECONDS)
        output = program.text()
        with open(os.path.join(OUTPUT, "window-run.txt"), "w") as log:
            log.write(output)
        failed = [line for line in program.output if line.startswith("FAILED")]
        self.assertEqual(failed, [], output)
        # GLib's critical warnings mean a toolkit call was refused.
        self.assertNotIn("CRITICAL", output)
        self.assertIn("probe done 0", program.output, output)
        self.assertEqual(code, 0, output)

    def test_tray_menu_through_a_status_notifier_host(self):
        host = StatusNotifierHost(self.desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            program = self.desktop.start([PROBE, "tray"])
            item = host.wait_for_item(RUN_SECONDS)
            self.assertIsNotNone(item, program.text())
            self.assertEqual(item.title(), "Orvantide probe")
            self.assertEqual(item.labels(), ["Open Orvantide", "Find a window", "Quit"])
            self.assertTrue(item.click("Open Orvantide"))
            self.assertIsNotNone(program.wait_for_line(lambda line: line == "tray item chosen open", RUN_SECONDS),
                                 program.text())
            changed = item.wait_for_labels(lambda labels: "Open Orvantide · 2 waiting" in labels, RUN_SECONDS)
            self.assertIsNotNone(changed, item.labels())
            self.assertEqual(item.title(), "Orvantide · 2 waiting")
            self.assertTrue(item.click("Quit"))
            code = program.wait(RUN_SECONDS)
            self.assertIn("tray item chosen quit", program.output, program.text())
            self.assertEqual([line for line in program.output if line.startswith("FAILED")], [], program.text())
            self.assertEqual(code, 0, program.text())
        finally:
            host.close()

    def test_window_settings_reach_the_desktop(self):
        data = os.path.join(self.desktop.home, "probe-data")
        program = self.desktop.start([PROBE, "settings", data])
        try:
            ready = program.wait_for_line(lambda line: line == "settings ready" or line.startswith("FAILED"),
                                          RUN_SECONDS)
            self.assertEqual(ready, "settings ready", program.text())
            self.assertEqual([line for line in program.output if line.startswith("FAILED")], [], program.text())
            owner = self.desktop.find_windows("Orvantide owner probe", RUN_SECONDS)
            child = self.desktop.find_windows("Orvantide settings probe", RUN_SECONDS)
            self.assertEqual(len(owner), 1)
            self.assertEqual(len(child), 1)
            props = subprocess.run(["xprop", "-id", str(child[0])], env=self.desktop.env, capture_output=True,
                                   text=True, timeout=30).stdout
            self.assertIn('WM_CLASS(STRING) = "orvantide-probe", "orvantide-probe"', props)
            self.assertIn('_GTK_THEME_VARIANT(UTF8_STRING) = "dark"', props)
            self.assertIn("WM_TRANSIENT_FOR(WINDOW): window id # " + hex(owner[0]), props)
            self.assertRegex(props, r"_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_STICKY")
            self.assertRegex(props, r"_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_BELOW")
            self.assertRegex(props, r"WM_HINTS\(WM_HINTS\):\s+Client accepts input or input focus: False")
            self.assertTrue(os.path.isdir(data), data)
        finally:
            program.process.kill()
            program.wait(RUN_SECONDS)

    def test_a_fault_passes_the_filter_and_the_earlier_handler_then_ends_the_process(self):
        program = self.desktop.start([PROBE, "fault"])
        code = program.wait(RUN_SECONDS)
        self.assertEqual(program.output, ["earlier filter kept", "filter saw access_violation",
                                          "earlier handler ran"], program.text())
        self.assertEqual(code, -signal.SIGSEGV, program.text())

    def test_losing_the_display_reaches_the_session_end_hook(self):
        program = self.desktop.start([PROBE, "session-end"])
        ready = program.wait_for_line(lambda line: "hook" in line, RUN_SECONDS)
        self.assertEqual(ready, "hook ready", program.text())
        self.desktop.stop_display()
        code = program.wait(RUN_SECONDS)
        self.assertIn("session end on ui thread", program.output, program.text())
        self.assertNotEqual(code, 0, program.text())

    def test_sigterm_reaches_the_session_end_hook_on_the_ui_thread(self):
        program = self.desktop.start([PROBE, "session-end"])
        ready = program.wait_for_line(lambda line: line == "hook ready" or "hook" in line, RUN_SECONDS)
        self.assertEqual(ready, "hook ready", program.text())
        program.process.send_signal(signal.SIGTERM)
        code = program.wait(RUN_SECONDS)
        self.assertIn("session end on ui thread", program.output, program.text())
        # The hook returned, so the signal's own ending followed.
        self.assertEqual(code, -signal.SIGTERM, program.text())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
