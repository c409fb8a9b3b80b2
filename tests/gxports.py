#!/usr/bin/env python3
"""The daemon's numbered-routine ports, spoken with the Python standard library only.

Every request is built from the byte layouts of docs/protocol.md: a 24-byte
little-endian header, the data-representation record, the arguments, and for
a complex request one out-of-line block after the inline part. The process
tests import the module; run by hand it administers a running daemon:

    python3 tests/gxports.py [--root R] ping
    python3 tests/gxports.py [--root R] location-services on|off
    python3 tests/gxports.py [--root R] authorize BUNDLE_ID STATUS   (0, 2, 3 or 4)
    python3 tests/gxports.py [--root R] location [BUNDLE_ID] [--reduced]
    python3 tests/gxports.py [--root R] set-default KEY JSON_VALUE
    python3 tests/gxports.py [--root R] get-default KEY

The simulation port drives the daemon's simulated inputs (every command needs
the entitlement "com.zarvo.geofixd.simulation"):

    python3 tests/gxports.py [--root R] simulate location LAT LON [--accuracy M]
    python3 tests/gxports.py [--root R] simulate scenario FILE
    python3 tests/gxports.py [--root R] simulate stop
    python3 tests/gxports.py [--root R] simulate cells FILE
    python3 tests/gxports.py [--root R] simulate wifi FILE
    python3 tests/gxports.py [--root R] simulate wifi-power on|off

`location` replaces the replayed locations with one place and starts the
replay; `scenario` loads a scenario file and starts it; `cells` appends the
cells of FILE (JSON or a property list: {"2024-05-01T12:00:00Z": {"MCC": 310,
"MNC": 410, "LAC": 7, "CellId": 99}, ...}) and starts cell simulation; `wifi`
appends one scan (a list of {"GXSimulationWifiAccessPointMacAddress": ...,
"GXSimulationWifiAccessPointRssi": ..., ...}) and starts Wi-Fi simulation.

Most routines need an entitlement granted to the calling program in
<root>/etc/entitlements.plist (see the README).
"""
import argparse
import errno
import json
import math
import os
import plistlib
import socket
import struct
import sys

from gxclient import LOCATION, LOCATION_FIELDS, default_root
from waiting import eventually

SYNCHRONOUS = "com.zarvo.geofixd.synchronous"
SPI = "com.zarvo.geofixd.spi"
SIMULATION = "com.zarvo.geofixd.simulation"
FIRST_ID = 1846873
SIMULATION_FIRST_ID = 854683
NDR = bytes([0, 0, 0, 0, 1, 0, 0, 0])
COMPLEX = 0x80000000
BITS = 0x13
REMOTE = 0x1234
# The largest request a port takes: its inline part and 1 MiB of out-of-line blocks. The socket's default send
# buffer (about 208 KiB) would refuse a larger datagram before the daemon sees it.
LARGEST_REQUEST = (1 << 20) + 4096
# The largest reply: the reply buffer (1068 bytes) and 1 MiB of out-of-line blocks. A smaller read would cut a
# reply datagram short without an error of its own, so a cut one (MSG_TRUNC) is refused.
LARGEST_REPLY = (1 << 20) + 1068

# Routine numbers (id = FIRST_ID + n).
GET_CONTROL_PLANE_STATUS_REPORT = 0
SET_AUTHORIZATION_STATUS_BY_TYPE = 1
SET_AUTHORIZATION_STATUS = 2
RESET_ALL_CLIENTS = 3
GYRO_GET_BIAS_FIT = 4
GYRO_INSERT = 5
GYRO_COPY = 6
GYRO_WIPE = 7
GYRO_GET_NUM_TEMPERATURES = 8
GYRO_SUPPORTS_MINI_CALIBRATION = 9
COMPASS_LOOKUP_BIAS = 10
COMPASS_SET_BIAS = 11
COMPASS_COPY = 12
CONFIGURE = 13
QUILLET_TIME_SYNC = 14
GET_APPS_USING_LOCATION = 15
GET_TECHNOLOGIES_IN_USE = 16
SET_PRIVATE_MODE = 17
GET_PRIVATE_MODE = 18
PING = 19
SET_LOCATION_SERVICES_ENABLED = 20
GET_LOCATION_SERVICES_STATE = 21
SET_GESTURE_SERVICE_ENABLED = 22
GET_GESTURE_SERVICE_ENABLED = 23
GET_AUTHORIZATION_STATUS = 24
GET_AUTHORIZATION_STATUS_FOR_SERVICE = 25
PERFORM_MIGRATION = 26
GET_GPS_TIME_OFFSET = 27
SHUTDOWN_DAEMON = 28
DISPLAY_STATISTICS = 29
DUMP_LOGS = 30
COPY_LAST_LOG = 31
GET_MONITORED_REGIONS = 32
GET_LOCATION = 33
SET_DEFAULT = 34
GET_DEFAULT = 35
SET_AUTOPAUSE_STATE = 36
GET_STATUS_BAR_ICON_STATE = 37
SET_STATUS_BAR_ICON_ENABLED = 38
GET_STATUS_BAR_ICON_ENABLED = 39
SET_ROUTE_HINT = 40
GET_ACTIVITIES = 41
GET_TIME_ZONE = 42
START_STOP_ADVERTISING_BEACON = 43

# Simulation routines (id = SIMULATION_FIRST_ID + n).
SIM_SET_SCENARIO = 0
SIM_SET_TYPE = 1
SIM_SET_INTERMEDIATE_DISTANCE = 2
SIM_SET_INTERVAL = 3
SIM_SET_SPEED = 4
SIM_SET_REPEAT_BEHAVIOR = 5
SIM_CLEAR_LOCATIONS = 6
SIM_APPEND_LOCATIONS = 7
SIM_START_LOCATIONS = 8
SIM_STOP_LOCATIONS = 9
SIM_CLEAR_CELLS = 10
SIM_APPEND_CELLS = 11
SIM_START_CELLS = 12
SIM_STOP_CELLS = 13
SIM_SET_REGISTRATION = 14
SIM_APPEND_SCANS = 15
SIM_START_WIFI = 16
SIM_STOP_WIFI = 17
SIM_SET_WIFI_POWER = 18
SIM_FLUSH = 19

LOCATION_CLASS = "GXLocation"


def r4(n):
    return (n + 3) & ~3


def header(msg_id, size, bits=BITS):
    return struct.pack("<IIIIIi", bits, size, REMOTE, 0, 0, msg_id)


def string(text):
    """A string argument: offset word, count word (with the NUL), bytes padded to 4."""
    raw = (text.encode() if isinstance(text, str) else text) + b"\0"
    return struct.pack("<II", 0, len(raw)) + raw.ljust(r4(len(raw)), b"\0")


def flag(value):
    """A bool or uint8 in its 4-byte slot."""
    return struct.pack("<B3x", 1 if value else 0)


def triple(x, y, z):
    """A motion triple in its 16-byte slot."""
    return struct.pack("<fff4x", x, y, z)


def location_slot(**fields):
    """A location record (zeros but for the fields given) in its 140-byte slot."""
    values = {name: 0 for name in LOCATION_FIELDS}
    values.update(fields)
    return LOCATION.pack(*(values[name] for name in LOCATION_FIELDS)) + b"\0" * 4


def simple(n, args=b"", first=FIRST_ID):
    body = NDR + args if args else b""
    return header(first + n, 24 + len(body)) + body


def complex_request(n, block, args=b"", first=FIRST_ID):
    """Header, one out-of-line descriptor, the record, the arguments; then the block's bytes."""
    descriptor = struct.pack("<QBBBBI", 0, 0, 1, 0, 1, len(block))
    inline = struct.pack("<I", 1) + descriptor + NDR + args
    return header(first + n, 24 + len(inline), BITS | COMPLEX) + inline + block


def archive(collection):
    """A block of the simulation port: a keyed archive holding `collection` under "root"."""
    return plistlib.dumps({"root": collection}, fmt=plistlib.FMT_BINARY)


def location_object(latitude, longitude, accuracy=5.0, **fields):
    """A location as an archived object (also the form of a scenario file's items). Of type GPS (1) unless
    `type` says otherwise: the daemon hands such fixes to clients as they are, other types through its filter."""
    value = {"$class": LOCATION_CLASS, "latitude": float(latitude), "longitude": float(longitude),
             "horizontalAccuracy": float(accuracy), "type": 1}
    value.update(fields)
    return value


def scenario_file(locations, **options):
    """The bytes of a scenario file: one archived location per data item, replay options."""
    items = [plistlib.dumps(loc, fmt=plistlib.FMT_BINARY) for loc in locations]
    content = {"Locations": items}
    if options:
        content["Options"] = options
    return plistlib.dumps(content, fmt=plistlib.FMT_BINARY)


def load_collection(path):
    """A JSON or property-list file's contents."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return plistlib.loads(data)
    except (plistlib.InvalidFileException, ValueError, KeyError, IndexError):
        return json.loads(data.decode())


class Reply:
    def __init__(self, data):
        self.data = data
        self.bits, self.size, self.remote, self.local, _, self.id = struct.unpack_from("<IIIIIi", data)
        self.code = struct.unpack_from("<i", data, 32)[0] if len(data) >= 36 else None
        self.block = None
        if self.bits & COMPLEX and len(data) >= 56:
            count = struct.unpack_from("<I", data, 52)[0]
            self.block = data[56:56 + count]
            self.code = 0

    def u8(self, at=36):
        return self.data[at]

    def i32(self, at=36):
        return struct.unpack_from("<i", self.data, at)[0]

    def u32(self, at=36):
        return struct.unpack_from("<I", self.data, at)[0]

    def f64(self, at=36):
        return struct.unpack_from("<d", self.data, at)[0]

    def location(self):
        return dict(zip(LOCATION_FIELDS, LOCATION.unpack_from(self.data, 36)))

    def text(self):
        count = struct.unpack_from("<I", self.data, 40)[0]
        return self.data[44:44 + count - 1].decode()

    def plist(self):
        return plistlib.loads(self.block) if self.block else None


class PortClient:
    """One connection to a daemon port; requests are answered in order."""

    def __init__(self, root=None, port=SYNCHRONOUS, timeout=60.0, sock=None):
        self.first = SIMULATION_FIRST_ID if port == SIMULATION else FIRST_ID
        self.sock = sock or socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.settimeout(timeout)
        if sock is None:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, LARGEST_REQUEST)
            self.sock.connect(os.path.join(root or default_root(), "run", port))

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, request):
        # A large datagram needs one contiguous block of kernel memory, which a
        # busy machine may lack for a while: a failed try wakes the kernel's
        # compaction, and the send is tried again until it makes one.
        def sent():
            try:
                self.sock.send(request)
                return True
            except OSError as e:
                if e.errno != errno.ENOBUFS:
                    raise
                return False

        if not eventually(sent):
            raise OSError(errno.ENOBUFS, "no kernel memory for a datagram of %d bytes" % len(request))
        data, _, flags, _ = self.sock.recvmsg(LARGEST_REPLY)
        if flags & socket.MSG_TRUNC:
            raise OSError("a reply over %d bytes was cut short" % LARGEST_REPLY)
        return Reply(data)

    def call(self, n, args=b""):
        return self.send(simple(n, args, self.first))

    def call_complex(self, n, block, args=b""):
        return self.send(complex_request(n, block, args, self.first))

    # ---- routines ----

    def ping(self):
        return self.call(PING)

    def set_authorization_status_by_type(self, bundle_id, bundle_path, status):
        return self.call(SET_AUTHORIZATION_STATUS_BY_TYPE, string(bundle_id) + string(bundle_path) +
                         struct.pack("<i", status))

    def set_authorization_status(self, bundle_id, bundle_path, authorized):
        return self.call(SET_AUTHORIZATION_STATUS, string(bundle_id) + string(bundle_path) + flag(authorized))

    def get_authorization_status(self, bundle_id="", bundle_path=""):
        return self.call(GET_AUTHORIZATION_STATUS, string(bundle_id) + string(bundle_path))

    def get_authorization_status_for_service(self, bundle_id, bundle_path, mask):
        return self.call(GET_AUTHORIZATION_STATUS_FOR_SERVICE, string(bundle_id) + string(bundle_path) +
                         struct.pack("<Q", mask))

    def set_private_mode(self, mode):
        return self.call(SET_PRIVATE_MODE, flag(mode))

    def get_private_mode(self):
        return self.call(GET_PRIVATE_MODE)

    def set_location_services_enabled(self, enabled):
        return self.call(SET_LOCATION_SERVICES_ENABLED, flag(enabled))

    def get_location_services_state(self):
        return self.call(GET_LOCATION_SERVICES_STATE)

    def set_gesture_service_enabled(self, enabled):
        return self.call(SET_GESTURE_SERVICE_ENABLED, flag(enabled))

    def get_gesture_service_enabled(self):
        return self.call(GET_GESTURE_SERVICE_ENABLED)

    def set_default(self, key, block):
        """The value as property-list bytes (any bytes: the daemon parses them)."""
        raw = key.encode() + b"\0"
        args = struct.pack("<II", 0, len(raw)) + raw.ljust(r4(len(raw)), b"\0") + struct.pack("<I", len(block))
        return self.call_complex(SET_DEFAULT, block, args)

    def get_default(self, key):
        return self.call(GET_DEFAULT, string(key))

    def get_location(self, bundle_id="", bundle_path="", reduced=False):
        return self.call(GET_LOCATION, string(bundle_id) + string(bundle_path) + flag(reduced))

    def get_monitored_regions(self, bundle_id="", bundle_path=""):
        return self.call(GET_MONITORED_REGIONS, string(bundle_id) + string(bundle_path))

    def set_route_hints(self, block):
        return self.call_complex(SET_ROUTE_HINT, block, struct.pack("<I", len(block)))

    def set_autopause_state(self, block):
        return self.call_complex(SET_AUTOPAUSE_STATE, block, struct.pack("<I", len(block)))

    def start_stop_advertising_beacon(self, block, power):
        return self.call_complex(START_STOP_ADVERTISING_BEACON, block, struct.pack("<Ii", len(block), power))

    def get_time_zone(self, latitude, longitude, accuracy=10.0):
        return self.call(GET_TIME_ZONE, location_slot(latitude=latitude, longitude=longitude,
                                                      horizontalAccuracy=accuracy, referenceFrame=1))

    def set_status_bar_icon_enabled(self, entity_class, visible):
        return self.call(SET_STATUS_BAR_ICON_ENABLED, struct.pack("<I", entity_class) + flag(visible))

    def get_status_bar_icon_enabled(self, entity_class):
        return self.call(GET_STATUS_BAR_ICON_ENABLED, struct.pack("<I", entity_class))

    def dump_logs(self, reason):
        return self.call(DUMP_LOGS, string(reason))

    def gyro_copy(self, suffix):
        return self.call(GYRO_COPY, string(suffix))

    def compass_copy(self, suffix):
        return self.call(COMPASS_COPY, string(suffix))

    def configure(self, record):
        return self.call(CONFIGURE, bytes(record).ljust(20, b"\0"))

    def control_plane_status_report(self, reset=0):
        return self.call(GET_CONTROL_PLANE_STATUS_REPORT, struct.pack("<i", reset))

    # ---- simulation routines (a client of SIMULATION) ----

    def sim_set_scenario(self, path):
        return self.call(SIM_SET_SCENARIO, string(path))

    def sim_set_value(self, n, value):
        """Routines 1 and 5 take a uint32, 2 to 4 a double, 14 and 18 a bool."""
        if n in (SIM_SET_INTERMEDIATE_DISTANCE, SIM_SET_INTERVAL, SIM_SET_SPEED):
            return self.call(n, struct.pack("<d", value))
        if n in (SIM_SET_REGISTRATION, SIM_SET_WIFI_POWER):
            return self.call(n, struct.pack("<I", int(value)))
        return self.call(n, struct.pack("<I", value))

    def sim_append(self, n, collection):
        """Routines 7, 11 and 15: the collection archived (or raw bytes as they are)."""
        block = collection if isinstance(collection, bytes) else archive(collection)
        return self.call_complex(n, block, struct.pack("<I", len(block)))


def simulate(client, args):
    """Runs one `simulate` command; the first refused step's reply, or the last one."""
    steps = []
    if args.what == "location":
        steps = [lambda: client.call(SIM_CLEAR_LOCATIONS),
                 lambda: client.sim_append(SIM_APPEND_LOCATIONS,
                                           [location_object(args.values[0], args.values[1], args.accuracy)]),
                 lambda: client.call(SIM_START_LOCATIONS)]
    elif args.what == "scenario":
        steps = [lambda: client.sim_set_scenario(os.path.abspath(args.values[0])),
                 lambda: client.call(SIM_START_LOCATIONS)]
    elif args.what == "stop":
        steps = [lambda: client.call(SIM_STOP_LOCATIONS)]
    elif args.what == "cells":
        steps = [lambda: client.sim_append(SIM_APPEND_CELLS, args.block), lambda: client.call(SIM_START_CELLS)]
    elif args.what == "wifi":
        steps = [lambda: client.sim_append(SIM_APPEND_SCANS, args.block), lambda: client.call(SIM_START_WIFI)]
    else:
        steps = [lambda: client.sim_set_value(SIM_SET_WIFI_POWER, args.values[0] == "on")]
    reply = None
    for step in steps:
        reply = step()
        if reply.code != 0:
            break
    return reply


SIMULATE_ARGUMENTS = {"location": 2, "scenario": 1, "stop": 0, "cells": 1, "wifi": 1, "wifi-power": 1}


def int32(text):
    """An argument the routine carries as a 32-bit signed number."""
    value = int(text)
    if not -2**31 <= value < 2**31:
        raise ValueError(text)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description="Administer a running geofixd through its routine port.")
    parser.add_argument("--root", default=None, help="device root (default: $PLATFORM_ROOT)")
    parser.add_argument("--port", default=SYNCHRONOUS, choices=[SYNCHRONOUS, SPI])
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("ping")
    services = sub.add_parser("location-services")
    services.add_argument("state", choices=["on", "off"])
    authorize = sub.add_parser("authorize")
    authorize.add_argument("bundle_id")
    authorize.add_argument("status", type=int32, help="0 not determined, 2 denied, 3 always, 4 when in use")
    location = sub.add_parser("location")
    location.add_argument("bundle_id", nargs="?", default="")
    location.add_argument("--reduced", action="store_true")
    set_default = sub.add_parser("set-default")
    set_default.add_argument("key")
    set_default.add_argument("value", help="a JSON value")
    get_default = sub.add_parser("get-default")
    get_default.add_argument("key")
    sim = sub.add_parser("simulate", help="drive the simulation port")
    sim.add_argument("what", choices=sorted(SIMULATE_ARGUMENTS))
    sim.add_argument("values", nargs="*", help="LAT LON | FILE | on|off")
    sim.add_argument("--accuracy", type=float, default=5.0, help="metres (simulate location)")
    args = parser.parse_args(argv)
    # A name from the command line that is no UTF-8 text (Python keeps its bytes as lone surrogates) cannot be sent.
    for name in ("bundle_id", "key"):
        try:
            getattr(args, name, "").encode()
        except UnicodeEncodeError:
            parser.error("%s %s takes UTF-8 text" % (args.command, name.replace("_", " ")))
    if args.command == "simulate":
        if len(args.values) != SIMULATE_ARGUMENTS[args.what]:
            parser.error("simulate %s takes %d argument(s)" % (args.what, SIMULATE_ARGUMENTS[args.what]))
        if args.what == "wifi-power" and args.values[0] not in ("on", "off"):
            parser.error("simulate wifi-power takes on or off")
        if args.what == "location":
            try:
                args.values = [float(v) for v in args.values]
            except ValueError:
                parser.error("simulate location takes two numbers")
            # float() also reads "nan" and "inf": the daemon would hand such a place to every client as a fix.
            latitude, longitude = args.values
            if not (abs(latitude) <= 90 and abs(longitude) <= 180 and math.isfinite(args.accuracy)):
                parser.error("simulate location takes a latitude within ±90, a longitude within ±180 and a finite "
                             "accuracy")
        if args.what == "scenario":
            try:
                os.path.abspath(args.values[0]).encode()
            except UnicodeEncodeError:
                parser.error("simulate scenario takes a path of UTF-8 text")
        if args.what in ("cells", "wifi"):
            # Read before connecting: a file that is missing, neither JSON nor a property list, or holds what a
            # property list cannot carry (a number too large) is bad usage.
            try:
                args.block = archive(load_collection(args.values[0]))
            except (OSError, ValueError, OverflowError) as error:
                parser.error("simulate %s takes a JSON or property-list file: %s" % (args.what, error))
        args.port = SIMULATION
    if args.command == "set-default":
        # Checked before connecting: text that is no JSON, or a number too large for a property list, is bad usage.
        try:
            args.value = plistlib.dumps(json.loads(args.value), fmt=plistlib.FMT_BINARY)
        except (ValueError, TypeError, OverflowError):
            parser.error("set-default takes a JSON value")

    try:
        client = PortClient(args.root, args.port)
    except OSError as error:
        print("cannot connect to %s: %s" % (args.port, error), file=sys.stderr)
        return 1
    try:
        with client:
            reply = run_command(client, args)
    except OSError as error:
        # A request the socket cannot carry (a block over the port's limit) or a daemon that went away.
        print("cannot exchange with %s: %s" % (args.port, error), file=sys.stderr)
        return 1
    except (struct.error, ValueError) as error:
        # A reply cut short or holding what its routine does not answer (a value that is no property list).
        print("cannot read the reply of %s: %s" % (args.port, error), file=sys.stderr)
        return 1
    if reply.code is None:
        print("cannot read the reply of %s: it has no return code" % args.port, file=sys.stderr)
        return 1
    if reply.code != 0:
        print("refused: return code %d" % reply.code, file=sys.stderr)
        return 1
    return 0


def run_command(client, args):
    """Sends the command's requests; the reply that decides the outcome."""
    if args.command == "simulate":
        reply = simulate(client, args)
    elif args.command == "ping":
        reply = client.ping()
    elif args.command == "location-services":
        reply = client.set_location_services_enabled(args.state == "on")
    elif args.command == "authorize":
        reply = client.set_authorization_status_by_type(args.bundle_id, "", args.status)
    elif args.command == "location":
        reply = client.get_location(args.bundle_id, "", args.reduced)
        if reply.code == 0:
            fix = reply.location()
            print("fix lat=%.6f lon=%.6f acc=%.1f" % (fix["latitude"], fix["longitude"],
                                                       fix["horizontalAccuracy"]))
    elif args.command == "set-default":
        reply = client.set_default(args.key, args.value)
    else:
        reply = client.get_default(args.key)
        if reply.code == 0:
            print(json.dumps(reply.plist(), default=str) if reply.block else "(no value)")
    return reply


if __name__ == "__main__":
    sys.exit(main())
