#!/usr/bin/env python3
"""A loopback media host for the player's tests: serves the files of a folder
on 127.0.0.1 with byte ranges, answers 404 for anything else, and logs each
request's path and range to stdout ("GET <path> <range or ->"). Prints
"port <n>" first.

/stall/<name> sends the first 16 KiB of the body, then holds the rest back
until a file "release" appears in the folder (a stall the test ends) or the
client closes the connection.
/silent/<name> takes the request and answers nothing until the client closes
the connection.
/slow/<name> sends 8 KiB every 50 ms. Each body's start and end are logged
("OPEN <path>", "CLOSED <path>"), so a test sees the transfers open.

Odd hosts, for the answers a client must not take as the bytes it asked for:
/norange/<name> ignores Range: always 200 with the whole body.
/slownorange/<name> the same, 8 KiB every 50 ms.
/expire/<name> as /slownorange/, but a Range request gets a 403 error page.
/shifted/<name> answers a Range request with a 206 of the body from 0.
/cap/<name> answers a Range request with a true 206 of at most 64 KiB.
/drop/<name> sends 40 % of a whole body (200), then closes the connection."""
import http.server
import os
import select
import socket
import sys
import threading
import time

_log_lock = threading.Lock()


def log(line):
    # One write per line: handlers run on threads of their own, and print()
    # writes the text and its newline apart, so lines could run together.
    with _log_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range")
        log("GET %s %s" % (self.path, rng or "-"))
        if self.path.startswith("/silent/"):
            while not self.client_gone():
                pass
            self.close_connection = True
            return
        path = os.path.join(self.server.folder, os.path.basename(self.path))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        # The body is sent from the file, never read whole: a client asking
        # for ranges faster than a busy machine serves them would otherwise
        # hold a copy of the file per waiting request.
        size = os.path.getsize(path)
        mode = self.path.split("/")[1]
        if mode == "expire" and rng:
            self.send_error_page(403, b"<Error><Code>AccessDenied</Code><Message>expired</Message></Error>" * 50)
            return
        start, end, status = 0, size - 1, 200
        if rng and rng.startswith("bytes=") and mode not in ("norange", "slownorange", "expire"):
            a, _, b = rng[6:].partition("-")
            start = 0 if mode == "shifted" else int(a or 0)
            end = int(b) if b else size - 1
            if mode == "cap":
                end = min(end, start + 65535)
            status = 206
        if start >= size:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        length = max(0, min(end, size - 1) - start + 1)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.send_header("Content-Length", str(length))
        self.end_headers()
        log("OPEN %s" % self.path)
        try:
            with open(path, "rb") as f:
                def send(at, n):
                    if n > 0:
                        self.connection.sendfile(f, start + at, n)
                sent = 0
                if mode == "drop" and status == 200:
                    send(0, length * 4 // 10)
                    self.close_connection = True
                    sent = length
                if mode in ("slow", "slownorange", "expire"):
                    for at in range(0, length, 8192):
                        send(at, min(8192, length - at))
                        time.sleep(0.05)
                    sent = length
                if self.path.startswith("/stall/"):
                    send(0, min(16384, length))
                    sent = min(16384, length)
                    # A body sent whole holds nothing back: the client may send
                    # its next request on this connection.
                    while sent < length and not os.path.exists(os.path.join(self.server.folder, "release")):
                        if self.client_gone():
                            sent = length
                            break
                send(sent, length - sent)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            log("CLOSED %s" % self.path)

    def send_error_page(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def client_gone(self):
        """Waits up to 10 ms for the client to close its end (a stalled body
        would otherwise hold its thread until the release)."""
        ready, _, _ = select.select([self.connection], [], [], 0.01)
        if not ready:
            return False
        try:
            gone = self.connection.recv(1, socket.MSG_PEEK) == b""
        except ConnectionError:
            return True
        if not gone:
            time.sleep(0.01)
        return gone


class Server(http.server.ThreadingHTTPServer):
    # Python's listen backlog of 5 overflows when a client opens its several connections at once on a busy
    # machine, and the kernel drops the rest for retries seconds apart.
    request_queue_size = 128
    def handle_error(self, request, client_address):
        # A player that drops a kept-alive connection is no fault of its own.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = sys.argv[1]
    log("port %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
