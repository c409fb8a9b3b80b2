#!/usr/bin/env python3
"""Feed server on 127.0.0.1 for the URL session manager's tests.

Prints "PORT <n>" once it listens; https with --cert/--key, plain http with
--plain. Behaviours by path:
  /feed                 200 with a small feed
  /status/C             status C with a short body
  /redirect/N           302 to /redirect/N-1; /redirect/0 to /feed
  /to-other/N           302 to http://localhost:<port>/headers/N (another host)
  /to-other-login/R     302 to http://localhost:<port>/auth/R (another host
                        that asks for a login)
  /to-spaced            302 to this server's "/spaced feed/a b" as an absolute
                        URL, its blanks unescaped (as some servers write them)
  /spaced%20feed/...    200 with the feed
  /auth/R               Basic login for realm R, user "reader", password
                        "secret": 200 with the feed, else 401
  /digest/R             the same login for realm R as a Digest challenge (MD5,
                        qop "auth"); a wrong or missing answer gets 401
  /headers/N            200, body "auth=yes" or "auth=no" (an Authorization
                        field arrived or not)
  /drop                 Content-Length 1000, 10 bytes, then the connection closes
  /stall                Content-Length 1000, 10 bytes, then nothing
  /endless/C            status C with a body that never ends (until the peer goes)
  /count/N              JSON: how many requests path N has had
  /encoded/E            200 with the feed in content coding E ("gzip" or
                        "deflate") whatever the request accepts, as a store of
                        compressed objects answers; /encoded/bomb: gzip of
                        65 MiB of zeros; /encoded/chain: that gzip in gzip again
                        ("gzip, gzip")
"""
import argparse
import base64
import gzip
import hashlib
import json
import os
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FEED = b'<?xml version="1.0"?><rss version="2.0"><channel><title>T</title></channel></rss>'
COUNTS = {}
NONCE = os.urandom(16).hex()
LOCK = threading.Lock()


BOMBS = {}


def bomb(chained):
    """gzip of 65 MiB of zeros at the best ratio (some 1000 to 1), made once; chained: in gzip once more."""
    with LOCK:
        if chained not in BOMBS:
            body = gzip.compress(b"\0" * (65 << 20), 9)
            BOMBS[chained] = gzip.compress(body, 9) if chained else body
        return BOMBS[chained]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send(self, code, body=b"", headers=None):
        self.send_response(code)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if code not in (204, 304):
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if code not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        with LOCK:
            COUNTS[path] = COUNTS.get(path, 0) + 1
        parts = path.strip("/").split("/")
        if path == "/feed":
            return self.send(200, FEED)
        if parts[0] == "status":
            return self.send(int(parts[1]), b"status body")
        if parts[0] == "redirect":
            n = int(parts[1])
            return self.send(302, b"", {"Location": "/redirect/%d" % (n - 1) if n > 0 else "/feed"})
        if path == "/to-spaced":
            port = self.server.server_address[1]
            scheme = "http" if self.server.plain else "https"
            return self.send(302, b"", {"Location": "%s://127.0.0.1:%d/spaced feed/a b" % (scheme, port)})
        if parts[0] == "spaced%20feed":
            return self.send(200, FEED)
        if parts[0] == "to-other":
            port = self.server.server_address[1]
            scheme = "http" if self.server.plain else "https"
            return self.send(302, b"", {"Location": "%s://localhost:%d/headers/%s" % (scheme, port, parts[1])})
        if parts[0] == "to-other-login":
            port = self.server.server_address[1]
            return self.send(302, b"", {"Location": "http://localhost:%d/auth/%s" % (port, parts[1])})
        if parts[0] == "auth":
            expected = "Basic " + base64.b64encode(b"reader:secret").decode()
            if self.headers.get("Authorization") == expected:
                if len(parts) > 2 and parts[2] == "to-other":
                    port = self.server.server_address[1]
                    return self.send(302, b"", {"Location": "http://localhost:%d/headers/%s" % (port, parts[1])})
                return self.send(200, FEED)
            return self.send(401, b"login", {"WWW-Authenticate": 'Basic realm="%s"' % parts[1]})
        if parts[0] == "digest":
            if digest_ok(self.headers.get("Authorization", ""), parts[1], self.path):
                return self.send(200, FEED)
            challenge = 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5' % (parts[1], NONCE)
            return self.send(401, b"login", {"WWW-Authenticate": challenge})
        if parts[0] == "headers":
            return self.send(200, b"auth=yes" if self.headers.get("Authorization") else b"auth=no")
        if path == "/drop":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.close_connection = True
            return
        if parts[0] == "endless":
            self.send_response(int(parts[1]))
            self.end_headers()
            chunk = b"x" * (1 << 20)
            try:
                while True:
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return
        if path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(600)
            return
        if parts[0] == "encoded":
            if parts[1] in ("bomb", "chain"):
                body = bomb(parts[1] == "chain")
                coding = "gzip, gzip" if parts[1] == "chain" else "gzip"
            else:
                body = gzip.compress(FEED) if parts[1] == "gzip" else zlib.compress(FEED)
                coding = parts[1]
            return self.send(200, body, {"Content-Encoding": coding})
        if parts[0] == "count":
            key = "/" + "/".join(parts[1:])
            with LOCK:
                body = json.dumps({"count": COUNTS.get(key, 0)}).encode()
            return self.send(200, body)
        return self.send(404, b"no such path")


def digest_ok(field, realm, uri):
    """A Digest answer for user "reader", password "secret" in the realm."""
    if not field.startswith("Digest "):
        return False
    params = {}
    for item in field[len("Digest "):].split(","):
        key, _, value = item.strip().partition("=")
        params[key] = value.strip('"')
    md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
    ha1 = md5("reader:%s:secret" % realm)
    ha2 = md5("GET:%s" % params.get("uri", ""))
    want = md5(":".join([ha1, params.get("nonce", ""), params.get("nc", ""), params.get("cnonce", ""),
                         params.get("qop", ""), ha2]))
    return (params.get("username") == "reader" and params.get("realm") == realm and params.get("nonce") == NONCE
            and params.get("uri") == uri and params.get("response") == want)


class Server(ThreadingHTTPServer):
    # Python's listen backlog of 5 overflows when a client opens its several connections at once on a busy
    # machine, and the kernel drops the rest for retries seconds apart.
    request_queue_size = 128


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--plain", action="store_true")
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.plain = args.plain
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdout.close()
    # Holds no pipe of the test runner, and ends with the test that started
    # it, even one that crashed.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
