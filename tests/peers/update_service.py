#!/usr/bin/python3
"""Stand-in for the maker's update service, for tests.

Listens on 127.0.0.1 (an ephemeral port unless --port is given) and prints "PORT <n>" on
standard output once it listens. Every request is appended to the log file as one JSON
line {method, path, headers}. The routes file is read anew for every request, so a test
can change the script while the server runs. It maps a path ("/desktop/latest-linux-x86_64.json",
"/files/installer") to a rule:

  file        serve the bytes of this file (the installer, the release record ...)
  body_json   serve this JSON value; body: serve this text
  status      HTTP status (default 200)
  delay_ms    wait before answering (a slow service)
  truncate    send only this many bytes of the body while announcing all of it, then close
  bearer      answer 401 unless the request carries "Authorization: Bearer <this>"

A path that is not scripted answers 404.
"""
import argparse
import json
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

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

    def do_GET(self):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {name.lower(): value for name, value in self.headers.items()},
        }
        with LOG_LOCK:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        rule = load_routes(self.server.routes_path).get(self.path)
        if rule is None:
            rule = {"status": 404, "body": "not found"}
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000)
        status = rule.get("status", 200)
        if "bearer" in rule and self.headers.get("Authorization") != "Bearer " + rule["bearer"]:
            status, rule = 401, {"body": "unauthorized"}
        if "file" in rule:
            with open(rule["file"], "rb") as handle:
                payload = handle.read()
        elif "body_json" in rule:
            payload = json.dumps(rule["body_json"], separators=(",", ":")).encode()
        else:
            payload = rule.get("body", "").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if "truncate" in rule:
            self.wfile.write(payload[: rule["truncate"]])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(payload)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.routes_path = args.routes
    server.log_path = args.log
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
