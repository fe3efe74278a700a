#!/usr/bin/python3
"""Stand-in for the local runtime's HTTP API, for tests.

Listens on 127.0.0.1 (an ephemeral port unless --port is given) and prints "PORT <n>" on
standard output once it listens. Every request is appended to the log file as one JSON
line {method, path, headers, body}. The routes file is read anew for every request, so a
test can change the script while the server runs. It maps "METHOD /path" to a rule:

  status      HTTP status (default 200)
  body        body text (default empty); body_json: a JSON value sent compactly instead
  headers     extra answer headers
  delay_ms    wait before answering
  close       true: close the connection without any answer
  partial     true: send the status and headers, promise more body than sent, close
  from_ms     the rule applies only from that many ms after start; before that the
              rule under "before" does (default: status 503)
  repeat      the body sent this many times over, produced as it goes (a huge body
              costs the stand-in nothing); with Content-Length unless endless
  endless     true: the body (repeated) never ends; no Content-Length, sent until the
              client goes away
  drip_ms     the body is sent one byte at a time, this many ms apart

Started through setpriv as another user (see runtime_stand_in.cpp), the listening
socket belongs to that user, as a stranger's listener on the runtime's port would.

A route that is not scripted answers 404.
"""
import argparse
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

START = time.monotonic()
LOG_LOCK = threading.Lock()


def load_routes(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        log_request(self.server, entry)

        rule = load_routes(self.server.routes_path).get(f"{self.command} {self.path}")
        if rule is None:
            rule = {"status": 404, "body": "not found"}
        elapsed_ms = (time.monotonic() - START) * 1000
        if elapsed_ms < rule.get("from_ms", 0):
            rule = rule.get("before", {"status": 503})
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000)
        if rule.get("close"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if "body_json" in rule:
            payload = json.dumps(rule["body_json"], separators=(",", ":")).encode()
        else:
            payload = rule.get("body", "").encode("utf-8")
        self.send_response(rule.get("status", 200))
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        repeat = rule.get("repeat", 1)
        endless = rule.get("endless", False)
        if not endless:
            promised = len(payload) * repeat + (100 if rule.get("partial") else 0)
            self.send_header("Content-Length", str(promised))
        self.end_headers()
        try:
            self.send_body(payload, repeat, endless, rule.get("drip_ms", 0))
        except OSError:
            # The client went away, as a client that stops reading should.
            self.close_connection = True
            return
        if endless:
            self.close_connection = True
            return
        if rule.get("partial"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def send_body(self, payload, repeat, endless, drip_ms):
        if not payload:
            self.wfile.flush()
            return
        sent = 0
        while endless or sent < repeat:
            if drip_ms:
                for i in range(len(payload)):
                    self.wfile.write(payload[i:i + 1])
                    self.wfile.flush()
                    time.sleep(drip_ms / 1000)
            else:
                self.wfile.write(payload)
            sent += 1
        self.wfile.flush()

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any
    do_DELETE = handle_any


def log_request(server, entry):
    with LOG_LOCK:
        with open(server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")


def serve(handler):
    """Runs the server of a stand-in script with the handler class given (also the update
    service's)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    server.routes_path = args.routes
    server.log_path = args.log
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


def main():
    serve(Handler)


if __name__ == "__main__":
    sys.exit(main())
