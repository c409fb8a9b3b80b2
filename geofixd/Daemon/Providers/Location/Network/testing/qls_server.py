#!/usr/bin/env python3
"""A loopback network location server for tests, on 127.0.0.1 only.

Speaks the protocol-buffer requester wire (docs/protocol.md): a POST of one
encoded QLSLocationRequest (type 1) or QLSNearbyRequest (type 3), answered
from a data file (what gx-radio-world --server writes). Decodes with modules
that protoc makes from geofixd/External/QLS/qls.proto (--pb-dir).

  --data FILE    {"aps": {mac: {lat, lon, acc, channel, score, reach,
                 infoMask, alt, vacc}}, "gsm"/"scdma"/"lte": {"mcc-mnc-area-ci": {...}},
                 "cdma": {"mcc-sid-nid-bsid": {...}}, "extra_aps": {mac: {...}},
                 "nearby": {"aps": {...}, "lte": {...}}, "omit": [mac or gsm key,
                 ...] (asked, never answered)}; re-read per request
  --script FILE  a JSON list, one behaviour per request in arrival order (the
                 last one repeats; none: "ok"): "ok", "reset" (the connection
                 is dropped unanswered), "hang" (never answered), "status:N",
                 "garbage", "empty";
                 re-read per request so a test can change it
  --record FILE  one JSON line per request: arrival time, request type,
                 path, header fields and the body in hex
  --tiles DIR    GET /tiles/P.gz answers the file DIR/P gzip-compressed (what
                 gx-radio-world --wifi-tiles and --cell-tiles write), 404 when
                 there is none; the tile server's address is then
                 https://127.0.0.1:<port>/tiles
  --access-log FILE
                 one JSON line per request as answered: method, path, status
  --plain        plain HTTP (no TLS); --cert/--key are then ignored
Prints "PORT <n>" once it listens.
"""
import argparse
import gzip
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

pb = None
lock = threading.Lock()
counter = [0]


def load(path, default):
    if not path:
        return default
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def fill(location, entry):
    location.latitude = int(entry["lat"] * 1e8)
    location.longitude = int(entry["lon"] * 1e8)
    location.accuracy = int(entry.get("acc", 50))
    for key, field in (("alt", "altitude"), ("vacc", "verticalAccuracy"), ("confidence", "confidence"),
                       ("score", "score"), ("reach", "reach"), ("infoMask", "infoMask")):
        if key in entry:
            setattr(location, field, int(entry[key]))


def unknown(location):
    location.latitude = 0
    location.longitude = 0
    location.accuracy = -1


def add_ap(resp, mac, entry):
    ap = resp.wirelessAPs.add(macID=mac)
    if entry is None:
        unknown(ap.location)
        return
    if "channel" in entry:
        ap.channel = int(entry["channel"])
    fill(ap.location, entry)


def answer_location(req, data):
    resp = pb.QLSLocationResponse()
    aps = data.get("aps", {})
    omit = set(data.get("omit", []))
    for ap in req.wirelessAPs:
        if ap.macID.lower() in omit:
            continue
        add_ap(resp, ap.macID, aps.get(ap.macID.lower()))
    for mac, entry in data.get("extra_aps", {}).items():
        add_ap(resp, mac, entry)
    gsm = data.get("gsm", {})
    for c in req.cellTowers:
        key = "%d-%d-%d-%d" % (c.mcc, c.mnc, c.lacID, c.cellID)
        if key in omit:
            continue
        t = resp.cellTowers.add(mcc=c.mcc, mnc=c.mnc, cellID=c.cellID, lacID=c.lacID)
        entry = gsm.get(key)
        fill(t.location, entry) if entry else unknown(t.location)
    scdma = data.get("scdma", {})
    for c in req.scdmaCellTowers:
        t = resp.scdmaCellTowers.add(mcc=c.mcc, mnc=c.mnc, cellID=c.cellID, lacID=c.lacID)
        entry = scdma.get("%d-%d-%d-%d" % (c.mcc, c.mnc, c.lacID, c.cellID))
        fill(t.location, entry) if entry else unknown(t.location)
    lte = data.get("lte", {})
    for c in req.lteCellTowers:
        t = resp.lteCellTowers.add(mcc=c.mcc, mnc=c.mnc, cellID=c.cellID, tacID=c.tacID)
        entry = lte.get("%d-%d-%d-%d" % (c.mcc, c.mnc, c.tacID, c.cellID))
        fill(t.location, entry) if entry else unknown(t.location)
    for key, entry in data.get("extra_lte", {}).items():
        mcc, mnc, tac, ci = (int(x) for x in key.split("-"))
        fill(resp.lteCellTowers.add(mcc=mcc, mnc=mnc, cellID=ci, tacID=tac).location, entry)
    cdma = data.get("cdma", {})
    for c in req.cdmaCellTowers:
        t = resp.cdmaCellTowers.add(mcc=c.mcc, sid=c.sid, nid=c.nid, bsid=c.bsid)
        entry = cdma.get("%d-%d-%d-%d" % (c.mcc, c.sid, c.nid, c.bsid))
        fill(t.location, entry) if entry else unknown(t.location)
    return resp


def answer_nearby(req, data):
    resp = pb.QLSNearbyResponse()
    near = data.get("nearby", {})
    for mac, entry in near.get("aps", {}).items():
        add_ap(resp, mac, entry)
    for key, entry in near.get("lte", {}).items():
        mcc, mnc, tac, ci = (int(x) for x in key.split("-"))
        fill(resp.lteCellTowers.add(mcc=mcc, mnc=mnc, cellID=ci, tacID=tac).location, entry)
    return resp


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        root = self.server.tiles
        name = self.path[len("/tiles/"):] if self.path.startswith("/tiles/") else None
        if not root or name is None or not name.endswith(".gz"):
            return self.send(404, b"no such tile")
        target = os.path.realpath(os.path.join(root, name[:-len(".gz")]))
        if not target.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(target):
            return self.send(404, b"no such tile")
        with open(target, "rb") as f:
            data = f.read()
        return self.send(200, gzip.compress(data, mtime=0), "application/gzip")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        arrived = time.time()
        type_code = self.headers.get("X-Zarvo-Request-Type", "")
        with lock:
            index = counter[0]
            counter[0] += 1
            if self.server.record:
                with open(self.server.record, "a") as f:
                    f.write(json.dumps({"t": arrived, "index": index, "type": type_code, "path": self.path,
                                        "headers": {k: v for k, v in self.headers.items()},
                                        "body": body.hex()}) + "\n")
        script = load(self.server.script, [])
        behaviour = script[min(index, len(script) - 1)] if script else "ok"
        if behaviour == "reset":
            # Drop the connection unanswered (RST, not a clean close).
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            try:
                self.connection.close()
            except OSError:
                pass
            return
        if behaviour == "hang":
            # Never answer; wait until the client gives up and closes.
            self.close_connection = True
            try:
                self.connection.recv(1)
            except OSError:
                pass
            return
        if behaviour.startswith("status:"):
            return self.send(int(behaviour.split(":")[1]), b"refused")
        if behaviour == "garbage":
            return self.send(200, b"\x0f\xff\xff")
        if behaviour == "empty":
            return self.send(200, b"")
        data = load(self.server.data, {})
        if type_code == "1":
            req = pb.QLSLocationRequest()
            req.ParseFromString(body)
            return self.send(200, answer_location(req, data).SerializeToString())
        if type_code == "3":
            req = pb.QLSNearbyRequest()
            req.ParseFromString(body)
            return self.send(200, answer_nearby(req, data).SerializeToString())
        return self.send(400, b"unknown request type")

    def send(self, code, body, content_type="application/x-protobuf"):
        if self.server.access_log:
            with lock, open(self.server.access_log, "a") as f:
                f.write(json.dumps({"method": self.command, "path": self.path, "status": code}) + "\n")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True


class Server(ThreadingHTTPServer):
    # Python's listen backlog of 5 overflows when a client opens its several connections at once on a busy
    # machine, and the kernel drops the rest for retries seconds apart.
    request_queue_size = 128


def main():
    global pb
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--pb-dir", required=True)
    ap.add_argument("--data")
    ap.add_argument("--script")
    ap.add_argument("--record")
    ap.add_argument("--tiles")
    ap.add_argument("--access-log", dest="access_log")
    ap.add_argument("--plain", action="store_true")
    args = ap.parse_args()
    sys.path.insert(0, args.pb_dir)
    import qls_pb2
    pb = qls_pb2
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.data, server.script, server.record = args.data, args.script, args.record
    server.tiles, server.access_log = args.tiles, args.access_log
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
