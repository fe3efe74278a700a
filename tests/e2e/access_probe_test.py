"""The access gate end to end, under Xvfb: the access probe's program page calls the
program's command from the top frame, a framed page of another origin and a remote top
page try the same. The other origin is a loopback web server of this test.
Usage: access_probe_test.py <access_probe> <output folder>"""

import http.server
import json
import os
import sys
import threading
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession  # noqa: E402

PROBE = sys.argv[1] if len(sys.argv) > 1 else "access_probe"
OUTPUT = sys.argv[2] if len(sys.argv) > 2 else "access_probe_out"
RUN_SECONDS = 120
COMMAND = "probe_echo"
REMOTE_GRANTED_KEY = "plugin:quorlets-engine|post"
LOCAL_PAGE = "ovapp://localhost/index.html"

# Framed by the program's page: every way to the bridge a page of another origin can
# see, each with the program's command; what happened goes to the top page as data.
FRAME_HTML = """<!doctype html><html><body>other origin<script>
const ask = (id) => JSON.stringify({ id, cmd: "%(command)s", payload: { text: "from the frame" } });
const request = (id) => new CustomEvent("orvantide-ipc-request", { detail: ask(id) });
const seen = {
  own_api: typeof window.__ORVANTIDE__,
  handler: typeof (window.webkit && window.webkit.messageHandlers &&
                   window.webkit.messageHandlers.orvantideIpc),
};
const attempt = (name, action) => {
  try { seen[name] = "returned " + String(action()); } catch (e) { seen[name] = "threw " + e.name; }
};
attempt("own_window_event", () => window.dispatchEvent(request(901)));
attempt("parent_window_event", () => window.parent.dispatchEvent(request(902)));
attempt("handler_post", () => window.webkit.messageHandlers.orvantideIpc.postMessage(ask(903)));
attempt("top_api", () => window.top.__ORVANTIDE__.invoke("%(command)s", { text: "from the frame" }));
window.top.postMessage(JSON.stringify(seen), "*");
</script></body></html>""" % {"command": COMMAND}

# The top page of a window: calls the program's command and the key that remote pages
# of the web host may call, then posts what it got back here and moves on.
REMOTE_HTML = """<!doctype html><html><head><meta charset="utf-8"><title>remote</title></head>
<body>remote<script>
(async () => {
  const api = window.__ORVANTIDE__;
  const outcome = { api: typeof api };
  for (const key of ["%(command)s", "%(granted)s"]) {
    try { outcome[key] = { resolved: await api.invoke(key, { text: "from the remote page" }) }; }
    catch (e) { outcome[key] = { rejected: e }; }
  }
  await fetch("/outcome", { method: "POST", body: JSON.stringify(outcome) });
  location.href = "/finished.html";
})();
</script></body></html>""" % {"command": COMMAND, "granted": REMOTE_GRANTED_KEY}

PAGES = {"/frame.html": FRAME_HTML, "/remote.html": REMOTE_HTML,
         "/finished.html": "<!doctype html><html><body>finished</body></html>"}


class RemoteSite:
    """A web server on 127.0.0.1 at an ephemeral port: the pages above, and what the
    remote page posts to /outcome."""

    def __init__(self):
        self.requested = []
        self.outcomes = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requested.append(self.path)
                page = PAGES.get(self.path)
                body = (page or "not here").encode()
                self.send_response(200 if page else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                text = self.rfile.read(length).decode()
                if self.path == "/outcome":
                    site.outcomes.append(json.loads(text))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)


def records(lines):
    return [json.loads(line[len("record "):]) for line in lines if line.startswith("record ")]


class AccessGateEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OUTPUT, exist_ok=True)
        cls.site = RemoteSite()
        cls.desktop = DesktopSession()
        try:
            program = cls.desktop.start([PROBE, cls.site.origin])
            cls.code = program.wait(RUN_SECONDS)
            cls.output = program.text()
            cls.records = records(program.output)
        finally:
            cls.desktop.close()
            cls.site.close()
        with open(os.path.join(OUTPUT, "run.txt"), "w") as log:
            log.write(cls.output)

    def of_kind(self, kind, **match):
        return [r for r in self.records if r["kind"] == kind and all(r.get(k) == v for k, v in match.items())]

    def page_value(self, what):
        reported = self.of_kind("page", window="main", what=what)
        self.assertEqual(len(reported), 1, self.output)
        return reported[0]["value"]

    def test_the_run_ends_after_the_remote_page(self):
        self.assertNotIn("FAILED", self.output)
        self.assertIn("probe done 0", self.output)
        self.assertEqual(self.code, 0, self.output)
        self.assertEqual([r["url"] for r in self.of_kind("load")][-1], self.site.origin + "/finished.html",
                         self.output)

    def test_the_top_frame_of_the_program_page_calls_the_command(self):
        self.assertEqual(self.page_value("top_answer"),
                         {"echo": "from the top frame", "window": "main", "caller": LOCAL_PAGE})
        gate = self.of_kind("gate", key=COMMAND, window="main")
        self.assertEqual(gate, [{"kind": "gate", "window": "main", "webview": "main", "url": LOCAL_PAGE,
                                 "key": COMMAND, "admitted": True, "refusal": ""}], self.output)

    def test_a_framed_page_of_another_origin_reaches_neither_bridge_nor_command(self):
        self.assertIn("/frame.html", self.site.requested)
        seen = self.page_value("frame_observed")
        # The frame has no bridge of its own and cannot touch the top page's.
        self.assertEqual({k: seen[k] for k in ("own_api", "handler")},
                         {"own_api": "undefined", "handler": "undefined"}, seen)
        for attempt in ("parent_window_event", "handler_post", "top_api"):
            self.assertTrue(seen[attempt].startswith("threw"), (attempt, seen))
        # Nothing the frame sent arrived: the gate saw the command once from `main` (the
        # top frame's call), and the dispatcher never saw the frame's text.
        self.assertEqual(len(self.of_kind("gate", key=COMMAND, window="main")), 1, self.output)
        frame_calls = [r for r in self.of_kind("dispatched") if "from the frame" in json.dumps(r["payload"])]
        self.assertEqual(frame_calls, [], self.output)

    def test_a_remote_top_page_is_refused_with_the_exact_text(self):
        self.assertEqual(self.site.outcomes, [{
            "api": "object",
            COMMAND: {"rejected": "Command %s not allowed by ACL" % COMMAND},
            REMOTE_GRANTED_KEY: {"rejected": "Command %s not allowed by ACL" % REMOTE_GRANTED_KEY},
        }], self.output)
        remote_page = self.site.origin + "/remote.html"
        gate = self.of_kind("gate", window="quorlets-engine")
        self.assertEqual([(r["url"], r["key"], r["admitted"], r["refusal"]) for r in gate], [
            (remote_page, COMMAND, False, "Command %s not allowed by ACL" % COMMAND),
            (remote_page, REMOTE_GRANTED_KEY, False, "Command %s not allowed by ACL" % REMOTE_GRANTED_KEY),
        ], self.output)
        # A refused call goes no further.
        self.assertEqual(self.of_kind("dispatched", window="quorlets-engine"), [], self.output)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
