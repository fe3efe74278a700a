"""The service windows under Xvfb against a local stand-in of the Quorlets service: the
product (built with the two settings that point its webviews at the stand-in, see
stand_in_service_product.cpp) is driven from the stand-in dashboard. The engine window
loads the service's engine page over https and its post reaches the dashboard; a message
from the dashboard reaches the engine page; the connect window's page posts, gets its
steer, and the link it follows to another site opens in the user's browser, not in the
window; closing it tells the dashboard; the dashboard's own post is refused by the gate.
The test's certificate is made here, for this run, and trusted only by that program.
Usage: service_windows_test.py <orvantide-stand-in-service> <output folder> <service web host>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import desktop_app_test as app  # noqa: E402
from desktop_session import Program, wait_until  # noqa: E402

PROGRAM = app.PROGRAM
# The accessibility tree names the application after its program file.
APPLICATION = os.path.basename(PROGRAM)
WEB_HOST = sys.argv[3] if len(sys.argv) > 3 else "quorlets.io"
SYSTEM_PYTHON = "/usr/bin/python3"
SERVICE = os.path.join(HERE, "..", "peers", "quorlets_service.py")
WAIT_SECONDS = app.WAIT_SECONDS
CONNECT_TITLE = "Quorlets sign-in"
OTHER_SITE = "https://elsewhere.invalid/away"
BROWSER_ID = "stand-in-browser.desktop"
REFUSED_POST = ("plugin:quorlets-engine|post failed: "
                "Command plugin:quorlets-engine|post not allowed by ACL")


# The desktop session of the dashboard's cases, one for the module.
setUpModule, tearDownModule = app.setUpModule, app.tearDownModule


def texts(nodes):
    return [node.text for node in nodes]


def make_certificate(folder, host):
    """A self-signed certificate for `host` and its key, valid for this run only."""
    cert, key = os.path.join(folder, "service.pem"), os.path.join(folder, "service-key.pem")
    subprocess.run(["/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host,
                    "-keyout", key, "-out", cert], check=True, capture_output=True, timeout=WAIT_SECONDS)
    return cert, key


def install_browser(folder, env):
    """A stand-in for the user's web browser, the https handler of the test's home, which
    writes each address it is given to a file; that file's path."""
    opened = os.path.join(folder, "browser-opened.txt")
    browser = os.path.join(folder, "browser")
    with open(browser, "w") as script:
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + opened + "\n")
    os.chmod(browser, 0o755)
    applications = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, BROWSER_ID), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=" + browser + " %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as defaults:
        defaults.write("[Default Applications]\nx-scheme-handler/http=" + BROWSER_ID + "\n"
                       "x-scheme-handler/https=" + BROWSER_ID + "\n")
    return opened


def read_lines(path):
    try:
        with open(path) as lines:
            return lines.read().splitlines()
    except OSError:
        return []


class ServiceWindows(unittest.TestCase):
    def setUp(self):
        app.desktop.fresh_home()
        app.write_prefs(close_to_tray=False, notifications=True)
        self.folder = tempfile.mkdtemp(prefix="orvantide-service-")
        self.program = None
        self.service = None

    def tearDown(self):
        for started in (self.program, self.service):
            if started and started.process.poll() is None:
                started.process.kill()
                started.wait(WAIT_SECONDS)
        shutil.rmtree(self.folder, ignore_errors=True)

    def start_service(self):
        cert, key = make_certificate(self.folder, WEB_HOST)
        self.service = Program(subprocess.Popen(
            [SYSTEM_PYTHON, SERVICE, "--host", WEB_HOST, "--cert", cert, "--key", key],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
        ready = self.service.wait_for_line(lambda line: line.startswith("PROXY "), WAIT_SECONDS)
        self.assertIsNotNone(ready, self.service.text())
        return cert, "127.0.0.1:" + ready.split()[1]

    def wait_for_page(self, ready):
        nodes = app.page_reader.wait_for_page(APPLICATION, ready, WAIT_SECONDS)
        self.assertIsNotNone(nodes, [app.page_reader.wait_for_page.last, self.program.text(), self.service.text()])
        return nodes

    def press(self, name):
        nodes = app.page_reader.page_nodes(APPLICATION)
        button = app.page_reader.find(nodes, "push button", name)
        self.assertIsNotNone(button, nodes)
        self.assertTrue(button.activate())

    def type_into(self, window, field, text):
        """Replaces the field's text by typing, as the user would."""
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=app.desktop.env, check=True,
                       timeout=WAIT_SECONDS)
        self.assertTrue(field.focus())
        for keys in (["key", "ctrl+a", "BackSpace"], ["type", "--delay", "5", text]):
            subprocess.run(["xdotool", *keys], env=app.desktop.env, check=True, timeout=WAIT_SECONDS)
        self.wait_for_page(lambda nodes: text in texts(nodes))

    def wait_for_status(self, status):
        self.wait_for_page(lambda nodes: status in texts(nodes))

    def wait_for_message(self, event, payload):
        self.wait_for_page(lambda nodes: event + " " + json.dumps(payload, separators=(",", ":")) in texts(nodes))

    def test_the_service_windows_load_the_service_and_pass_messages_to_and_from_the_dashboard(self):
        cert, proxy = self.start_service()
        opened = install_browser(self.folder, app.desktop.env)
        self.program = app.desktop.start([PROGRAM], {"ORVANTIDE_TEST_SERVICE_PROXY": proxy,
                                                     "ORVANTIDE_TEST_SERVICE_CERTIFICATE": cert})
        main = app.desktop.find_windows(app.TITLE, WAIT_SECONDS)
        self.assertEqual(len(main), 1, self.program.text())
        nodes = self.wait_for_page(lambda nodes: "Version 0.1.54" in texts(nodes))

        # The engine: its page comes from the service's host over https, and posts.
        self.press("Start the engine")
        self.wait_for_status("quorlets_engine_start null")
        self.wait_for_message("quorlets://engine", {"message": "engine ready"})
        self.assertIn(f"CONNECT {WEB_HOST}:443 tunnelled", self.service.output)
        self.assertIn("GET /desktop/engine 200", self.service.output)
        self.assertEqual(app.desktop.find_windows("Quorlets engine", 0), [])  # it works unseen

        self.press("Send to the engine")
        self.wait_for_status("quorlets_engine_send null")
        self.wait_for_message("quorlets://engine", {"message": "engine got message: ping from the dashboard"})

        # The dashboard is not one of the service's pages: its post is refused.
        self.press("Post from the dashboard")
        self.wait_for_status(REFUSED_POST)

        # The connect window: its page posts, gets the steer, and the link it follows to
        # another site opens in the browser while the window stays on the service.
        field = app.page_reader.find(nodes, "entry", "Connect page")
        self.assertIsNotNone(field, nodes)
        self.type_into(main[0], field, f"https://{WEB_HOST}/desktop/connect")
        self.press("Open the connect page")
        self.wait_for_status("quorlets_connect_open null")
        self.assertEqual(len(app.desktop.find_windows(CONNECT_TITLE, WAIT_SECONDS)), 1, self.program.text())
        self.wait_for_message("quorlets://page", {"message": "connect ready"})
        self.wait_for_message("quorlets://page", {"message": "connect steered: follow the link"})
        self.assertTrue(wait_until(lambda: read_lines(opened) == [OTHER_SITE], WAIT_SECONDS),
                        [read_lines(opened), self.program.text()])
        # The window still shows the connect page. (WebKit may open a connection to the
        # other site ahead of the decision; the stand-in's proxy refuses it.)
        self.wait_for_page(lambda nodes: any(node.role == "document web" and node.name == "Connect stand-in"
                                             for node in nodes))
        self.assertNotIn("GET /no-bridge 404", self.service.output)

        self.press("Close the connect page")
        self.wait_for_status("quorlets_connect_close null")
        self.wait_for_message("quorlets://connect-closed", None)
        self.assertTrue(wait_until(lambda: app.desktop.find_windows(CONNECT_TITLE, 0) == [], WAIT_SECONDS))

        # Closing the dashboard ends the program, the engine window with it.
        app.desktop.close_window(main[0])
        code = self.program.wait(WAIT_SECONDS)
        self.assertEqual(code, 0, self.program.text())
        self.assertNotIn("CRITICAL", self.program.text())
        files = app.launch_files()
        self.assertEqual(len(files), 1, files)
        self.assertEqual(app.of_kind(files[0], "shell.window_destroyed"),
                         [{"label": "quorlets-connect"}, {"label": "main"}, {"label": "quorlets-engine"}])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
