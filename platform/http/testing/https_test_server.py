#!/usr/bin/env python3
"""HTTPS test server on 127.0.0.1 for the HTTP transport's tests.

Prints "PORT <n>" once it listens. Behaviours by path:
  /ok?size=N[&chunk=K]  200 with N pattern bytes (written K at a time)
  /empty                200 without a body
  /status/C             status C (204 and 304 without a body)
  /redirect/N           302 to /redirect/N-1; /redirect/0 answers 200
  /loop                 302 to itself
  /trailers             chunked "hello" with X-Tail: head; trailers X-Tail and X-Extra
  /short                Content-Length 100, 10 bytes, then the connection closes
  /stall                Content-Length 1000, 10 bytes, then nothing (also any /stall/...)
  /files/P              with --files DIR: the bytes of DIR/P (404 when absent); each
                        path asked is kept for /files-asked (JSON list, in order)
  /noclen               200 without Content-Length, closed after the header
  /echo                 JSON of the request (method, path, headers, body, SNI, client subject)
  /stats                JSON: {"connections": accepted connections, "answered_twice": the
                        times /raw/answer-twice has sent its second answer}
  /auth?user=U&password=P[&proxy=1]
                        401 with WWW-Authenticate: Basic realm="gx test" (407 with
                        Proxy-Authenticate for proxy=1) unless the request's
                        Authorization is Basic U:P; then 200 "welcome"
  /pb                   the protobuf requester exchange (see docs/protocol.md)
  /to?code=C&location=L status C with "Location: L" sent as given (its bytes, unencoded)
  /raw/NAME             the bytes of RAW[NAME] as they stand, for responses http.server
                        would not write (interim responses, repeated or folded fields,
                        odd framing); "close" ends the connection after them without
                        saying so, "reset" with a reset
  /sign/...             the request-signing exchange (sign_exchange.py)
"""
import argparse
import fcntl
import json
import os
import socket
import socketserver
import ssl
import struct
import sys
import termios
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

STATE = {"connections": 0, "sni": {}, "files_asked": [], "answered_twice": 0}
FILES = {"root": None}
LOCK = threading.Lock()


def pattern(n, offset=0):
    base = bytes(range(256))
    out = bytearray()
    start = offset % 256
    while len(out) < n:
        out += base[start:] + base[:start]
    return bytes(out[:n])


def unacknowledged(sock):
    """Bytes sent on the TCP socket that its peer has not acknowledged."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]


def _final(body=b"final", extra=b""):
    return b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n%s\r\n%s" % (len(body), extra, body)


# name: (response bytes, what follows them: "keep", "close", "reset").
RAW = {
    "continue": (b"HTTP/1.1 100 Continue\r\n\r\n" + _final(), "keep"),
    "early-hints": (b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\nContent-Type: text/css\r\n"
                    b"Content-Length: 999\r\nX-Hint: early\r\n\r\n" + _final(), "keep"),
    "interims": (b"HTTP/1.1 100 Continue\r\nX-Hint: one\r\n\r\nHTTP/1.1 102 Processing\r\nX-Hint: two\r\n\r\n"
                 b"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </b>\r\n\r\n"
                 + _final(), "keep"),
    "repeated": (_final(extra=b"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Type: text/second\r\n"), "keep"),
    "folded": (_final(extra=b"X-Folded: one\r\n two\r\n\tthree\r\nX-After: yes\r\n"), "keep"),
    "folded-first": (b"HTTP/1.1 200 OK\r\n X-Folded: onto nothing\r\nContent-Length: 5\r\n\r\nfinal", "keep"),
    "empty-values": (_final(extra=b"X-Empty:\r\nX-Blank:   \r\n"), "keep"),
    "odd-case": (b"HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh: 5\r\nx-oDD-Name: v\r\n\r\nfinal", "keep"),
    "non-ascii": (_final(extra=b"X-Utf8: caf\xc3\xa9\r\nX-Latin1: caf\xe9\r\n"), "keep"),
    "nul": (_final(extra=b"X-Nul: a\x00b\r\n"), "keep"),
    "http10-close": (b"HTTP/1.0 200 OK\r\nX-Old: yes\r\n\r\nfinal body to the close", "close"),
    "http10-keepalive": (b"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nfinal", "keep"),
    "length-and-chunked": (b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
                           b"5\r\nfinal\r\n0\r\n\r\n", "keep"),
    "chunk-extensions": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Head: head\r\n\r\n"
                         b"3;name=value\r\nfin\r\n2;x\r\nal\r\n0;last\r\nX-Head: trailer\r\nX-T: 1\r\n\r\n", "keep"),
    "trailer-status-line": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Head: head\r\n\r\n"
                            b"5\r\nfinal\r\n0\r\nHTTP/1.1 500 Trailer\r\nX-Injected: trailer\r\n\r\n", "keep"),
    "chunk-size-short": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nfinal\r\n0\r\n\r\n", "close"),
    "longer-than-length": (_final() + b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale", "keep"),
    "close-silently": (_final(), "close"),
    "answer-twice": (_final(), "keep"),
    "reset-in-head": (b"HTTP/1.1 200 OK\r\nContent-Le", "reset"),
    "reset-in-body": (b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfinal", "reset"),
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def send(self, code, body=b"", headers=None, ctype="application/octet-stream"):
        self.send_response(code)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if code not in (204, 304):
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and code not in (204, 304):
            self.wfile.write(body)

    def raw(self, name):
        data, after = RAW[name]
        self.wfile.write(data)
        self.wfile.flush()
        if name == "answer-twice":
            # A second answer in a record of its own: the client reads the
            # first to its end without it, and the connection is idle with it.
            # Counted once the client's side holds it (every byte sent is
            # acknowledged), so a test can wait for that.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.wfile.write(_final(b"stale"))
            self.wfile.flush()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and unacknowledged(self.connection) > 0:
                time.sleep(0.001)
            with LOCK:
                STATE["answered_twice"] += 1
        if after == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif after == "close":
            self.close_connection = True

    def do_POST(self):
        self.handle_any("POST")

    def do_GET(self):
        self.handle_any("GET")

    def handle_any(self, method):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        path = url.path
        data = self.body()
        if path == "/ok":
            size = int(q.get("size", "1024"))
            chunk = int(q.get("chunk", "65536"))
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("Date", self.date_time_string())
            self.send_header("X-Mixed-Case", "yes")
            self.end_headers()
            sent = 0
            while sent < size:
                n = min(chunk, size - sent)
                self.wfile.write(pattern(n, sent))
                sent += n
        elif path == "/empty":
            self.send(200)
        elif path.startswith("/status/"):
            code = int(path.split("/")[2])
            self.send(code, b"status body" if code not in (204, 304) else b"")
        elif path.startswith("/redirect/"):
            n = int(path.split("/")[2])
            if n > 0:
                self.send(302, b"", {"Location": "/redirect/%d" % (n - 1)})
            else:
                self.send(200, b"final", {"x-FINAL-field": "reached"})
        elif path == "/trailers":
            # A chunked body whose trailer repeats a field of the head and adds one.
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Trailer", "X-Tail, X-Extra")
            self.send_header("X-Tail", "head")
            self.end_headers()
            self.wfile.write(b"5\r\nhello\r\n0\r\nX-Tail: trailer\r\nX-Extra: trailer\r\n\r\n")
        elif path == "/loop":
            self.send(302, b"", {"Location": "/loop"})
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif path.startswith("/files/") and FILES["root"]:
            with LOCK:
                STATE["files_asked"].append(path[len("/files"):])
            root = os.path.realpath(FILES["root"])
            target = os.path.realpath(os.path.join(root, path[len("/files/"):]))
            if target.startswith(root + os.sep) and os.path.isfile(target):
                with open(target, "rb") as f:
                    self.send(200, f.read())
            else:
                self.send(404, b"not found")
        elif path == "/files-asked":
            with LOCK:
                body = json.dumps(STATE["files_asked"]).encode()
            self.send(200, body, ctype="application/json")
        elif path == "/stall" or path.startswith("/stall/"):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            try:
                while self.connection.recv(1):
                    pass
            except Exception:
                pass
            self.close_connection = True
        elif path == "/noclen":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
        elif path == "/echo":
            sub = None
            cert = self.connection.getpeercert() if hasattr(self.connection, "getpeercert") else None
            if cert:
                sub = dict(x[0] for x in cert.get("subject", ()))
            with LOCK:
                sni = STATE["sni"].get(self.connection.fileno())
            body = json.dumps({
                "method": method, "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": data.hex(), "sni": sni, "client": sub,
            }).encode()
            self.send(200, body, ctype="application/json")
        elif path == "/to":
            location = q.get("location", "").encode()
            self.wfile.write(b"HTTP/1.1 %s Moved\r\nLocation: %s\r\nContent-Length: 5\r\n\r\nmoved" % (
                q.get("code", "302").encode(), location))
        elif path.startswith("/raw/") and path[len("/raw/"):] in RAW:
            self.raw(path[len("/raw/"):])
        elif path.startswith("/sign/"):
            import sign_exchange
            code, ctype, body = sign_exchange.handle(self, method, path, data)
            self.send(code, body, ctype=ctype)
        elif path == "/auth":
            import base64
            wanted = "Basic " + base64.b64encode(("%s:%s" % (q.get("user", ""), q.get("password", ""))).encode()).decode()
            if self.headers.get("Authorization") == wanted:
                self.send(200, b"welcome")
            elif q.get("proxy") == "1":
                self.send(407, b"who are you", {"Proxy-Authenticate": 'Basic realm="gx proxy"'})
            else:
                self.send(401, b"who are you", {"WWW-Authenticate": 'Basic realm="gx test", charset="UTF-8"'})
        elif path == "/stats":
            with LOCK:
                body = json.dumps({"connections": STATE["connections"],
                                   "answered_twice": STATE["answered_twice"]}).encode()
            self.send(200, body, ctype="application/json")
        elif path == "/pb":
            import pb_exchange
            sub = None
            cert = self.connection.getpeercert() if hasattr(self.connection, "getpeercert") else None
            if cert:
                sub = dict(x[0] for x in cert.get("subject", ()))["commonName"]
            with LOCK:
                sni = STATE["sni"].get(self.connection.fileno())
                connections = STATE["connections"]
            code, headers, body = pb_exchange.answer(self, data, sni, sub, connections)
            self.send(code, body, headers, ctype="application/x-protobuf")
        else:
            self.send(404, b"no such path")


class Server(ThreadingHTTPServer):
    # Python's listen backlog of 5 overflows when a client opens its several connections at once on a busy
    # machine, and the kernel drops the rest for retries seconds apart.
    request_queue_size = 128
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        sock, addr = self.socket.accept()
        with LOCK:
            STATE["connections"] += 1
        return sock, addr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--client-ca")
    ap.add_argument("--pb-dir", help="folder of the protoc-generated Python modules")
    ap.add_argument("--sign-cert", help="the signing exchange's setup certificate (PEM)")
    ap.add_argument("--sign-key", help="its private key (PEM)")
    ap.add_argument("--sign-mode", default="normal")
    ap.add_argument("--files", help="folder served under /files/")
    args = ap.parse_args()
    FILES["root"] = args.files
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    if args.pb_dir:
        sys.path.insert(0, args.pb_dir)

    if args.sign_cert:
        import sign_exchange
        sign_exchange.configure(args.sign_cert, args.sign_key, args.sign_mode)

    httpd = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    if args.client_ca:
        ctx.load_verify_locations(args.client_ca)
        ctx.verify_mode = ssl.CERT_OPTIONAL

    def on_sni(sslsock, name, _ctx):
        with LOCK:
            STATE["sni"][sslsock.fileno()] = name

    ctx.sni_callback = on_sni
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    print("PORT %d" % httpd.server_address[1], flush=True)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
