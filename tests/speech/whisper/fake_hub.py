"""A model hub on 127.0.0.1 for the download tests.

It serves the files under a folder at the paths they have there, laid out as the hub's
/<repository>/resolve/<revision>/<path>, and shows the faults it is told to, one per path:

  --fault PATH=status:CODE   answers CODE
  --fault PATH=stall:N       announces the whole file, sends N bytes, then nothing
  --fault PATH=trickle:MS    sends the file in 8 pieces, MS milliseconds apart
  --fault PATH=truncate:N    announces the whole file, sends N bytes and closes
  --fault PATH=corrupt       sends the file with its last byte changed
  --fault PATH=redirect:URL  redirects to URL, in which "{port}" becomes the server's port
  --fault PATH=hold          sends the file once /_release was asked for

/_count?path=PATH answers how many requests PATH had. The first line printed is the port.
"""

import argparse
import collections
import http.server
import pathlib
import sys
import threading
import time
import urllib.parse

# A stalled response ends when the client gives up or the server is stopped; this only bounds
# a thread that nobody waits for.
STALL_SECONDS = 300
TRICKLE_PIECES = 8


def parse_faults(specs):
    faults = {}
    for spec in specs:
        path, _, fault = spec.partition("=")
        kind, _, argument = fault.partition(":")
        faults[path] = (kind, argument)
    return faults


class Hub:
    def __init__(self, root, faults):
        self.root = root
        self.faults = faults
        self.counts = collections.Counter()
        self.counts_lock = threading.Lock()
        self.released = threading.Event()
        self.port = 0

    def count(self, path):
        with self.counts_lock:
            self.counts[path] += 1

    def requests_of(self, path):
        with self.counts_lock:
            return self.counts[path]


def make_handler(hub):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, format, *args):
            pass

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            try:
                if url.path == "/_count":
                    query = urllib.parse.parse_qs(url.query)
                    self.answer(200, str(hub.requests_of(query["path"][0])).encode())
                elif url.path == "/_release":
                    hub.released.set()
                    self.answer(200, b"released")
                else:
                    hub.count(url.path)
                    self.serve(url.path)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def answer(self, status, body, headers=()):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

        def serve(self, path):
            kind, argument = hub.faults.get(path, ("", ""))
            if kind == "status":
                self.answer(int(argument), b"no such file")
                return
            if kind == "redirect":
                target = argument.replace("{port}", str(hub.port))
                self.answer(302, b"", [("Location", target)])
                return
            file = (hub.root / path.lstrip("/")).resolve()
            if hub.root not in file.parents or not file.is_file():
                self.answer(404, b"no such file")
                return
            body = file.read_bytes()
            if kind == "hold":
                hub.released.wait()
            if kind == "corrupt":
                body = body[:-1] + bytes([body[-1] ^ 0xFF])
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if kind == "stall":
                self.wfile.write(body[: int(argument)])
                self.wfile.flush()
                time.sleep(STALL_SECONDS)
            elif kind == "truncate":
                self.wfile.write(body[: int(argument)])
            elif kind == "trickle":
                piece = -(-len(body) // TRICKLE_PIECES)
                for start in range(0, len(body), piece):
                    self.wfile.write(body[start : start + piece])
                    self.wfile.flush()
                    time.sleep(int(argument) / 1000)
            else:
                self.wfile.write(body)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root", type=pathlib.Path)
    parser.add_argument("--fault", action="append", default=[])
    options = parser.parse_args()
    hub = Hub(options.root.resolve(), parse_faults(options.fault))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(hub))
    hub.port = server.server_address[1]
    print(hub.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
