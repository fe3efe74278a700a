#!/usr/bin/python3
"""Stand-in for the Quorlets service's web host, for the service windows' tests.

  quorlets_service.py --host <web host> --cert <certificate.pem> --key <key.pem>

Two servers on 127.0.0.1, each on an ephemeral port:

- an https server with the given certificate, serving the service's pages: the engine
  page at /desktop/engine and a connect page at /desktop/connect; anything else is 404;
- an HTTP proxy that tunnels CONNECT <web host>:443 to the https server and refuses every
  other request with 403, so whatever the webview asks for stays on this machine.

Prints "PROXY <port>" once both listen, then one line a request:
  "CONNECT <authority> tunnelled" or "CONNECT <authority> refused", "PROXY <method> refused"
  "GET <path> <status>"

The pages talk to the shell through window.__QUORLETS__ (post, onMessage), which the
shell injects into its service windows. The engine page posts "engine ready" and answers
each message with "engine got <kind>: <text>". The connect page posts "connect ready",
answers a steer with "connect steered: <text>", and on the steer "follow the link" follows
its link to another site. A page without the bridge asks for /no-bridge, so the log says so.
"""
import argparse
import select
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TUNNEL_CHUNK = 65536
OTHER_SITE = "https://elsewhere.invalid/away"

ENGINE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Engine stand-in</title></head>
<body><p>Engine stand-in</p>
<script>
(function () {
  var q = window.__QUORLETS__;
  if (!q) { fetch("/no-bridge"); return; }
  q.onMessage(function (m) { q.post("engine got " + m.kind + ": " + m.text); });
  q.post("engine ready");
})();
</script></body></html>
"""

CONNECT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Connect stand-in</title></head>
<body><p>Connect stand-in</p><a id="away" href="%s">Another site</a>
<script>
(function () {
  var q = window.__QUORLETS__;
  if (!q) { fetch("/no-bridge"); return; }
  q.onMessage(function (m) {
    if (m.kind !== "steer") return;
    q.post("connect steered: " + m.text);
    if (m.text === "follow the link") document.getElementById("away").click();
  });
  q.post("connect ready");
})();
</script></body></html>
""" % OTHER_SITE

PAGES = {"/desktop/engine": ENGINE_PAGE, "/desktop/connect": CONNECT_PAGE}

_output = threading.Lock()


def say(line):
    with _output:
        print(line, flush=True)


class PageHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        page = PAGES.get(path)
        status = 200 if page is not None else 404
        say(f"GET {path} {status}")
        body = (page if page is not None else "not found").encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8" if page else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake happens on the request's own thread, so a slow or failed one holds
        # up nobody else.
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(secure, client_address, self)
        finally:
            secure.close()


class ProxyHandler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def refuse(self):
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.end_headers()
        self.close_connection = True

    def do_CONNECT(self):
        if self.path.lower() != self.server.service_authority:
            say(f"CONNECT {self.path} refused")
            return self.refuse()
        try:
            upstream = socket.create_connection(("127.0.0.1", self.server.tls_port), timeout=30)
        except OSError:
            self.send_response(502)
            self.end_headers()
            self.close_connection = True
            return
        say(f"CONNECT {self.path} tunnelled")
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        upstream.settimeout(None)
        self.connection.settimeout(None)
        relay(self.connection, upstream)

    def refuse_other(self):
        say(f"PROXY {self.command} refused")
        self.refuse()

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = refuse_other


def relay(client, upstream):
    ends = [client, upstream]
    try:
        while True:
            readable, _, broken = select.select(ends, [], ends, 120)
            if broken or not readable:
                return
            for end in readable:
                data = end.recv(TUNNEL_CHUNK)
                if not data:
                    return
                (upstream if end is client else client).sendall(data)
    except OSError:
        return
    finally:
        upstream.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    options = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    pages = TlsServer(("127.0.0.1", 0), PageHandler, context)
    proxy = ThreadingHTTPServer(("127.0.0.1", 0), ProxyHandler)
    proxy.daemon_threads = True
    proxy.service_authority = options.host.lower() + ":443"
    proxy.tls_port = pages.server_address[1]
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    say(f"PROXY {proxy.server_address[1]}")
    try:
        proxy.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
