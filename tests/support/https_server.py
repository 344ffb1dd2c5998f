#!/usr/bin/env python3
"""A small HTTPS server for the updater's tests, on 127.0.0.1 only.

usage: https_server.py CERT KEY ROUTES LOG
ROUTES is a JSON object: path -> {"status": int, "body": str, "file": path,
"repeat": [str, count] (a body of count copies), "redirect": url, "stall": seconds
(headers sent, then silence), "trickle": [bytes, seconds] (the body that many bytes at a
time, a pause between), "headers": {name: value}}, or {"sequence": [route, ...]}: the
n-th request of the path gets the n-th route, the last one from then on. Unknown paths
answer 404.
"{port}" in a body becomes the server's port.
Each request's path and headers go to LOG as one JSON line. The chosen port is printed
on the first line of standard output.
"""
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time


def main():
    cert, key, routes_file, log_file = sys.argv[1:5]
    with open(routes_file) as f:
        routes = json.load(f)
    log_lock = threading.Lock()
    served = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            with log_lock, open(log_file, "a") as log:
                log.write(json.dumps({"path": self.path, "headers": dict(self.headers)}) + "\n")
            route = routes.get(self.path)
            if route is not None and "sequence" in route:
                with log_lock:
                    n = served.get(self.path, 0)
                    served[self.path] = n + 1
                steps = route["sequence"]
                route = steps[min(n, len(steps) - 1)]
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "redirect" in route:
                self.send_response(route.get("status", 302))
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "file" in route:
                with open(route["file"], "rb") as f:
                    body = f.read()
            elif "repeat" in route:
                text, count = route["repeat"]
                body = text.encode() * count
            else:
                body = route.get("body", "").encode()
            body = body.replace(b"{port}", str(self.server.server_address[1]).encode())
            self.send_response(route.get("status", 200))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if "stall" in route:
                self.wfile.flush()
                time.sleep(route["stall"])
            try:
                if "trickle" in route:
                    step, pause = route["trickle"]
                    for at in range(0, len(body), step):
                        self.wfile.write(body[at:at + step])
                        self.wfile.flush()
                        time.sleep(pause)
                else:
                    self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
