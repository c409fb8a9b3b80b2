#!/usr/bin/env python3
"""A geofixd client written with the Python standard library only.

It speaks the named channel "com.zarvo.geofixd.registration" (docs/protocol.md):
registers, subscribes to locations and decodes the 136-byte location records
that arrive in "Locations"; while it listens it sends the watchdog message
every minute, so the daemon keeps it. Run it by hand against a running daemon:

    python3 tests/gxclient.py --root <root> [--accuracy 10] [--distance-filter -1] [--count 0]
                              [--request-authorization when-in-use|always] [--pauses-automatically MODE]

Each delivered fix is printed as one line:

    fix lat=<degrees> lon=<degrees> acc=<metres> time=<UTC time> (<reference seconds>) type=<fix type>

Other messages from the daemon are printed by name (authorization status,
errors, automatic pauses, ends of deferrals). With --request-authorization
the client asks to be authorized right after registering, before it
subscribes: an application that is not decided yet then shows the user a
prompt (answer it with `gx-alert`), and the status line that follows the
answer tells the outcome. The process tests import the
module and use GXClient directly.
"""
import argparse
import array
import datetime
import mmap
import os
import plistlib
import socket
import struct
import sys
import time

SERVICE = "com.zarvo.geofixd.registration"
MAGIC = 0x4D4E5847
HEADER = struct.Struct("<IIHHIQ")
MESSAGE = 1
MAX_BODY = 16 << 20
REPLY = 3
FLAG_INFO, FLAG_SHARED_MEMORY = 1, 2
# Descriptors one receive may bring (the daemon passes one per region).
MAX_DESCRIPTORS = 4
# Seconds between the Unix epoch and the platform's reference date (2001-01-01 UTC).
REFERENCE_EPOCH = 978307200

# The location record as it travels: little-endian, packed, 136 bytes.
LOCATION = struct.Struct("<i dd ddddddd d i d i dd d i I i")
LOCATION_FIELDS = ("suitability", "latitude", "longitude", "horizontalAccuracy", "altitude", "verticalAccuracy",
                   "speed", "speedAccuracy", "course", "courseAccuracy", "timestamp", "confidence", "lifespan",
                   "type", "rawLatitude", "rawLongitude", "rawCourse", "floor", "integrity", "referenceFrame")

LOCATION_MESSAGE = "kGXConnectionMessageLocation"
REGISTRATION_MESSAGE = "kGXConnectionMessageRegistration"
WATCHDOG_MESSAGE = "kGXConnectionMessageWatchdog"
# The daemon drops a client that sent no watchdog message between two of its
# checks (every 180 s); a listening client sends one well within that.
WATCHDOG_SECONDS = 60.0
REQUEST_AUTHORIZATION_MESSAGE = "kGXConnectionMessageRequestAuthorization"
STATUS_MESSAGE = "kGXConnectionMessageAuthorizationStatus"
ERROR_MESSAGE = "kGXConnectionMessageError"
STATUS_NAMES = {0: "NotDetermined", 1: "Restricted", 2: "Denied", 3: "AuthorizedAlways", 4: "AuthorizedWhenInUse"}
# What an application may ask for: the authorization status it wants.
REQUESTS = {"when-in-use": 4, "always": 3}

# Session configuration.
BATCH_MESSAGE = "kGXConnectionMessageBatch"
AUTOPAUSE_STATUS_MESSAGE = "kGXConnectionMessageAutopauseStatus"
# A deferral distance of the largest finite double has no distance limit.
NO_DISTANCE_LIMIT = sys.float_info.max
# Region messages.
REGION_MONITORING_MESSAGE = "kGXConnectionMessageRegionMonitoring"
REGION_STATE_MESSAGE = "kGXConnectionMessageRegionState"
RANGING_MESSAGE = "kGXConnectionMessageRanging"
RANGING_ERROR_MESSAGE = "kGXConnectionMessageRangingError"
REGION_BEACON, REGION_CIRCULAR = 0, 1
# Motion messages (docs/protocol.md): subscriptions carry the subscribe flag,
# queries and capability questions are answered with a reply of the request's
# name; failures carry "MVErrorMessage" (103 malformed, 104 not available,
# 105 not authorized, 106/110 entitlement missing, 107 invalid, 109 failed).
MESSAGE_WANTS_REPLY, ERROR_REPLY = 2, 4
SUBSCRIBE_KEY = "kGXConnectionMessageSubscribeKey"
MOTION_ACTIVITY_UPDATE_MESSAGE = "kGXConnectionMessageMotionActivityUpdate"
MOTION_STATE_MESSAGE = "kGXConnectionMessageMotionState"
MOTION_ACTIVITY_AVAILABLE_MESSAGE = "kGXConnectionMessageMotionActivityAvailable"
MOTION_ACTIVITY_QUERY_MESSAGE = "kGXConnectionMessageMotionActivityQuery"
ACTIVITY_ALARM_MESSAGE = "kGXConnectionMessageActivityAlarmStart"
MOTION_ERROR_KEY = "MVErrorMessage"
# The value objects of the two activity notifications, under these keys.
MOTION_ACTIVITY_KEY = "MVMotionActivityData"
MOTION_STATE_KEY = "MVActivityData"
# Motion activity types of the value objects (kMVMotionActivityCodingKeyType).
STATIONARY_TYPES = {1, 2, 10, 11}
WALKING_TYPES = {4, 41}
AUTOMOTIVE_TYPES = {5, 10, 11, 52, 56}


class ProtocolError(Exception):
    """The daemon sent bytes that are not a frame of the channel."""


def default_root():
    root = os.environ.get("PLATFORM_ROOT")
    if root:
        return root
    data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "tvplatform")


def decode_locations(data, count=None):
    """The records of a "Locations" value, as dictionaries of LOCATION_FIELDS."""
    if len(data) % LOCATION.size:
        raise ProtocolError("Locations holds %d bytes, not a whole number of records" % len(data))
    records = [dict(zip(LOCATION_FIELDS, LOCATION.unpack_from(data, offset)))
               for offset in range(0, len(data), LOCATION.size)]
    if count is not None and count != len(records):
        raise ProtocolError("LocationCount %d but %d records" % (count, len(records)))
    return records


def reference_time_text(seconds):
    when = datetime.datetime.fromtimestamp(REFERENCE_EPOCH + seconds, tz=datetime.timezone.utc)
    return when.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


class GXClient:
    """One connection to the daemon's client channel."""

    def __init__(self, root=None, timeout=60.0):
        self.path = os.path.join(root or default_root(), "run", SERVICE)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(self.path)
        self.serial = 0
        # Bytes of a frame not yet complete: a time-out in the middle of one
        # leaves them for the next recv.
        self._received = bytearray()
        # Frames read while waiting for a reply, for the reads after it.
        self._kept = []
        # Descriptors received beside the bytes, not yet paired with their
        # frame: (fd, first, end) stream positions of the receive that
        # brought each; and the stream position of the held bytes.
        self._descriptors = []
        self._position = 0

    def close(self):
        for fd, _first, _end in self._descriptors:
            os.close(fd)
        self._descriptors = []
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, name, payload=None):
        self._send_frame(name, payload, MESSAGE)

    def _send_frame(self, name, payload, kind):
        info = b"" if payload is None else plistlib.dumps(payload, fmt=plistlib.FMT_BINARY)
        name_bytes = name.encode("utf-8")
        body = name_bytes + info
        self.serial += 1
        flags = 0 if payload is None else 1
        self.sock.sendall(HEADER.pack(MAGIC, len(body), kind, flags, len(name_bytes), self.serial) + body)
        return self.serial

    def _fill(self, n):
        """Whether `n` bytes are held (false at end of stream); socket.timeout keeps what came."""
        while len(self._received) < n:
            chunk, ancillary, flags, _address = self.sock.recvmsg(
                n - len(self._received), socket.CMSG_SPACE(MAX_DESCRIPTORS * array.array("i").itemsize))
            start = self._position + len(self._received)
            for level, kind, data in ancillary:
                if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                    fds = array.array("i")
                    fds.frombytes(data[:len(data) - len(data) % fds.itemsize])
                    self._descriptors.extend((fd, start, start + len(chunk)) for fd in fds)
            if flags & socket.MSG_CTRUNC:
                raise ProtocolError("descriptors beside a frame were cut off")
            if not chunk:
                return False
            self._received += chunk
        return True

    def _region(self, start, flagged):
        """The region of the frame at stream position `start` (a read-only mmap), or None.

        A descriptor comes with the receive that read the first byte of the
        daemon's send, so it belongs to the flagged frame starting in that
        receive's span; one whose span every frame has passed is a stray."""
        region = None
        if flagged:
            if not self._descriptors or not self._descriptors[0][1] <= start < self._descriptors[0][2]:
                raise ProtocolError("a shared-memory frame came without its descriptor")
            fd = self._descriptors.pop(0)[0]
            try:
                if os.fstat(fd).st_size <= 0:
                    raise ProtocolError("an empty shared region")
                region = mmap.mmap(fd, 0, flags=mmap.MAP_SHARED, prot=mmap.PROT_READ)
            finally:
                os.close(fd)
        if self._descriptors and self._descriptors[0][2] <= self._position:
            raise ProtocolError("a descriptor came without a shared-memory frame")
        return region

    def recv(self, timeout=None):
        """(name, payload or None); None at end of stream; socket.timeout when no whole frame came.

        A reply with the shared-memory flag has as its payload the region the
        daemon passed beside it, mapped read-only (an mmap; writing to it fails)."""
        frame = self.recv_frame(timeout)
        return None if frame is None else (frame[0], frame[1])

    def request(self, name, payload=None, timeout=60.0):
        """Sends `name` asking for a reply and returns the reply's (name, payload); other messages that come
        first are kept for later reads. An error reply gives (None, None)."""
        serial = self._send_frame(name, payload, MESSAGE_WANTS_REPLY)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout("no reply to %s" % name)
            frame = self._read_frame(timeout=left)
            if frame is None:
                raise ConnectionError("daemon closed the connection before replying to %s" % name)
            reply_name, reply_payload, kind, reply_serial = frame
            if kind in (REPLY, ERROR_REPLY) and reply_serial == serial:
                return (None, None) if kind == ERROR_REPLY else (reply_name, reply_payload)
            self._kept.append((reply_name, reply_payload, kind, reply_serial))

    def recv_frame(self, timeout=None):
        """(name, payload or None, kind, serial); None at end of stream."""
        if self._kept:
            return self._kept.pop(0)
        return self._read_frame(timeout)

    def _read_frame(self, timeout=None):
        if timeout is not None:
            self.sock.settimeout(timeout)
        if not self._fill(HEADER.size):
            return None
        magic, body, kind, flags, name_length, serial = HEADER.unpack_from(self._received)
        if magic != MAGIC or body > MAX_BODY or name_length > body:
            raise ProtocolError("bad frame header")
        flagged = bool(flags & FLAG_SHARED_MEMORY)
        if flagged and (kind != REPLY or flags & FLAG_INFO or name_length != body):
            raise ProtocolError("bad shared-memory frame header")
        if not self._fill(HEADER.size + body):
            return None
        data = bytes(self._received[HEADER.size:HEADER.size + body])
        del self._received[:HEADER.size + body]
        start = self._position
        self._position += HEADER.size + body
        region = self._region(start, flagged)
        if region is not None:
            try:
                return data.decode("utf-8"), region, kind, serial
            except UnicodeDecodeError as error:
                raise ProtocolError("undecodable message: %s" % error) from error
        try:
            name = data[:name_length].decode("utf-8")
            payload = plistlib.loads(data[name_length:]) if flags & FLAG_INFO else None
        except (UnicodeDecodeError, plistlib.InvalidFileException, ValueError) as error:
            raise ProtocolError("undecodable message: %s" % error) from error
        return name, payload, kind, serial

    def wait_for(self, name, timeout=60.0):
        """Reads until a message of `name`; returns its payload and what came before."""
        deadline = time.monotonic() + timeout
        before = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout("no %s; got %s" % (name, [n for n, _ in before]))
            message = self.recv(timeout=left)
            if message is None:
                raise ConnectionError("daemon closed the connection; got %s" % [n for n, _ in before])
            if message[0] == name:
                return message[1], before
            before.append(message)

    def register(self, **keys):
        self.send(REGISTRATION_MESSAGE, dict(keys))

    def send_watchdog(self):
        self.send(WATCHDOG_MESSAGE)

    def request_authorization(self, status):
        """Asks for authorization `status` (4 when in use, 3 always)."""
        self.send(REQUEST_AUTHORIZATION_MESSAGE, {"kGXConnectionMessageStatusKey": int(status)})

    def subscribe_location(self, desired_accuracy=-1.0, distance_filter=-1.0, subscribe=True, accuracy_reduction=False):
        """With `accuracy_reduction` the daemon coarsens every fix it sends this client."""
        payload = {"kGXConnectionMessageSubscribeKey": subscribe,
                   "kGXConnectionMessageDesiredAccuracyKey": float(desired_accuracy),
                   "kGXConnectionMessageDistanceFilterKey": float(distance_filter)}
        if accuracy_reduction:
            payload["kGXConnectionMessageDynamicAccuracyReductionKey"] = True
        self.send(LOCATION_MESSAGE, payload)


    # ---- motion ----

    def subscribe_motion(self, name, subscribe=True, **keys):
        """A motion subscription (MOTION_ACTIVITY_UPDATE_MESSAGE, MOTION_STATE_MESSAGE, ...); a refusal comes
        back as a message of the same name holding MOTION_ERROR_KEY."""
        payload = {SUBSCRIBE_KEY: subscribe}
        payload.update(keys)
        self.send(name, payload)

    def motion_activity_available(self):
        _, payload = self.request(MOTION_ACTIVITY_AVAILABLE_MESSAGE)
        return bool(payload and payload.get("MVAvailable"))

    def query_motion_activity(self, start, stop):
        """The recorded activities between two reference times: a list of value objects, or the error code."""
        _, payload = self.request(MOTION_ACTIVITY_QUERY_MESSAGE, {"MVMotionActivityStartTime": float(start),
                                                                  "MVMotionActivityStopTime": float(stop)})
        payload = payload or {}
        if MOTION_ERROR_KEY in payload:
            return payload[MOTION_ERROR_KEY]
        return payload.get("MVMotionActivityDataArray", [])

    # ---- session configuration ----

    def defer_updates(self, distance, timeout, allowed=True, operating_mode=0):
        """Asks for deferred updates; the daemon answers with BATCH_MESSAGE and an end code."""
        self.send(BATCH_MESSAGE, {"kGXConnectionMessageBatchAllowedKey": allowed,
                                  "kGXConnectionMessageBatchDistanceKey": float(distance),
                                  "kGXConnectionMessageBatchTimeoutKey": float(timeout),
                                  "kGXConnectionMessageOperatingModeKey": int(operating_mode)})

    def set_pauses_automatically(self, mode):
        self.send("kGXConnectionMessagePausesLocationUpdatesAutomatically",
                  {"kGXConnectionMessagePausesLocationUpdatesAutomaticallyKey": int(mode)})

    def set_activity_type(self, activity):
        self.send("kGXConnectionMessageActivityType", {"kGXConnectionMessageActivityTypeKey": int(activity)})

    def set_match_info_enabled(self, enabled):
        self.send("kGXConnectionMessageMatchInfoEnabled", {"kGXConnectionMessageEnabledKey": enabled})

    def set_persistent_monitoring(self, enabled):
        self.send("kGXConnectionMessagePersistentMonitoringEnabled", {"kGXConnectionMessageEnabledKey": enabled})

    def set_allows_background_updates(self, allowed):
        self.send("kGXConnectionMessageAllowsBackgroundLocationUpdates",
                  {"kGXConnectionMessageAllowsBackgroundLocationUpdatesKey": allowed})

    def set_allows_map_correction(self, allowed):
        self.send("kGXConnectionMessageAllowsMapCorrection", {"kGXConnectionMessageAllowsMapCorrectionKey": allowed})

    # ---- regions ----

    def monitor_circular_region(self, identifier, latitude, longitude, radius, subscribe=True, on_behalf_of=None,
                                accuracy=100.0, entry=True, exit=True, conservative=False):
        payload = {"kGXConnectionMessageRegionTypeKey": REGION_CIRCULAR, "kGXConnectionMessageSubscribeKey": subscribe,
                   "kGXConnectionMessageNameKey": identifier,
                   "kGXConnectionMessageNotifyOnEntryKey": entry, "kGXConnectionMessageNotifyOnExitKey": exit,
                   "kGXConnectionMessageConservativeEntry": conservative,
                   "kGXConnectionMessageLatitudeKey": float(latitude),
                   "kGXConnectionMessageLongitudeKey": float(longitude),
                   "kGXConnectionMessageRadiusKey": float(radius),
                   "kGXConnectionMessageDesiredAccuracyKey": float(accuracy),
                   "kGXConnectionMessageReferenceFrameKey": 1}
        if on_behalf_of is not None:
            payload["kGXConnectionMessageOnBehalfOfKey"] = on_behalf_of
        self.send(REGION_MONITORING_MESSAGE, payload)

    def monitor_beacon_region(self, identifier, uuid, major=0, minor=0, definition=1, subscribe=True, on_behalf_of="",
                              entry=True, exit=True, on_display=False, conservative=False):
        self.send(REGION_MONITORING_MESSAGE, {
            "kGXConnectionMessageRegionTypeKey": REGION_BEACON, "kGXConnectionMessageSubscribeKey": subscribe,
            "kGXConnectionMessageNameKey": identifier, "kGXConnectionMessageOnBehalfOfKey": on_behalf_of,
            "kGXConnectionMessageNotifyOnEntryKey": entry, "kGXConnectionMessageNotifyOnExitKey": exit,
            "kGXConnectionMessageConservativeEntry": conservative,
            "kGXConnectionMessageProximityUUIDKey": uuid, "kGXConnectionMessageMajorKey": int(major),
            "kGXConnectionMessageMinorKey": int(minor), "kGXConnectionMessageRegionDefinitionKey": int(definition),
            "kGXConnectionMessageNotifyEntryStateOnDisplayKey": on_display})

    def range_beacons(self, regions, subscribe=True, options=None):
        """`regions`: dictionaries with "identifier", "uuid", "major", "minor", "definition" (and "on_behalf_of").
        `options`: the four option booleans of the message (all false by default; a missing one is left out)."""
        entries = []
        for r in regions:
            entry = {"kGXConnectionMessageIdentifierKey": r["identifier"],
                     "kGXConnectionMessageProximityUUIDKey": r.get("uuid", ""),
                     "kGXConnectionMessageMajorKey": int(r.get("major", 0)),
                     "kGXConnectionMessageMinorKey": int(r.get("minor", 0)),
                     "kGXConnectionMessageRegionDefinitionKey": int(r.get("definition", 1))}
            if r.get("on_behalf_of"):
                entry["kGXConnectionMessageOnBehalfOfKey"] = r["on_behalf_of"]
            entries.append(entry)
        payload = {"kGXConnectionMessageSubscribeKey": subscribe, "kGXConnectionMessageRegionsKey": entries}
        if options is None:
            options = {key: False for key in ("kGXConnectionMessageNotifyOnEntryKey",
                                              "kGXConnectionMessageNotifyOnExitKey",
                                              "kGXConnectionMessageNotifyEntryStateOnDisplayKey",
                                              "kGXConnectionMessageConservativeEntry")}
        payload.update(options)
        self.send(RANGING_MESSAGE, payload)


def describe(name, payload):
    if name == LOCATION_MESSAGE:
        lines = []
        data = payload["Locations"]
        if not isinstance(data, bytes):
            raise ProtocolError("Locations is not data")
        for fix in decode_locations(data, payload.get("LocationCount")):
            lines.append("fix lat=%.8f lon=%.8f acc=%.2f time=%s (%.3f) type=%s" % (
                fix["latitude"], fix["longitude"], fix["horizontalAccuracy"],
                reference_time_text(fix["timestamp"]), fix["timestamp"], location_type_name(fix["type"])))
        return lines
    if name == STATUS_MESSAGE:
        status = (payload or {}).get("kGXConnectionMessageStatusKey")
        return ["authorization %s" % STATUS_NAMES.get(status, status)]
    if name == ERROR_MESSAGE:
        return ["error %s" % (payload or {}).get("kGXConnectionMessageErrorKey")]
    if name == AUTOPAUSE_STATUS_MESSAGE:
        payload = payload or {}
        return ["autopause paused=%s forced=%s" % (payload.get("kGXConnectionMessageAutopauseStatusKey"),
                                                   payload.get("kGXConnectionMessageAutopauseOverrideKey"))]
    if name == BATCH_MESSAGE:
        return ["deferral ended %s" % (payload or {}).get("kGXConnectionMessageErrorKey")]
    return [name]


# The daemon's names of the location types.
LOCATION_TYPES = {0: "Unknown", 1: "GPS", 2: "NMEA", 3: "Accessory", 4: "WiFi", 5: "Skyhook", 6: "Cell", 7: "LAC",
                  8: "MCC", 9: "GPSCoarse", 10: "Crowfoot"}


def location_type_name(value):
    return LOCATION_TYPES.get(value, str(value))


def int64(text):
    """A number the message carries as a 64-bit signed integer."""
    value = int(text)
    if not -2**63 <= value < 2**63:
        raise ValueError(text)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description="Print the fixes that geofixd delivers to a client.")
    parser.add_argument("--root", default=None, help="device root (default: $PLATFORM_ROOT)")
    parser.add_argument("--accuracy", type=float, default=10.0, help="desired accuracy in metres")
    parser.add_argument("--distance-filter", type=float, default=-1.0, help="distance filter in metres")
    parser.add_argument("--count", type=int, default=0, help="stop after this many fixes (0: never)")
    parser.add_argument("--timeout", type=float, default=0, help="give up after this many seconds (0: never)")
    parser.add_argument("--request-authorization", choices=sorted(REQUESTS), default=None,
                        help="ask for this authorization after registering (may show the user a prompt)")
    parser.add_argument("--accuracy-reduction", action="store_true",
                        help="ask for coarsened fixes (dynamic accuracy reduction)")
    parser.add_argument("--pauses-automatically", type=int64, default=None, metavar="MODE",
                        help="let the daemon pause updates automatically in the background (mode 5 and above)")
    args = parser.parse_args(argv)

    try:
        client = GXClient(args.root)
    except OSError as error:
        print("cannot connect to %s: %s" % (os.path.join(args.root or default_root(), "run", SERVICE), error),
              file=sys.stderr)
        return 1
    try:
        with client:
            return listen(client, args)
    except OSError as error:
        # The daemon ended the connection while a message was under way (a reset, a broken pipe).
        print("connection lost: %s" % error, file=sys.stderr)
        return 1


def listen(client, args):
    """Registers, subscribes and prints what comes; the exit status."""
    fixes = 0
    deadline = time.monotonic() + args.timeout if args.timeout > 0 else None
    client.register()
    if args.request_authorization:
        client.request_authorization(REQUESTS[args.request_authorization])
    if args.pauses_automatically is not None:
        client.set_pauses_automatically(args.pauses_automatically)
    client.subscribe_location(args.accuracy, args.distance_filter, accuracy_reduction=args.accuracy_reduction)
    watchdog = time.monotonic()
    while args.count == 0 or fixes < args.count:
        now = time.monotonic()
        if now >= watchdog:
            client.send_watchdog()
            watchdog = now + WATCHDOG_SECONDS
        wait = None if deadline is None else deadline - now
        if wait is not None and wait <= 0:
            print("timed out after %d fix(es)" % fixes, file=sys.stderr)
            return 2
        wait = watchdog - now if wait is None else min(wait, watchdog - now)
        try:
            message = client.recv(timeout=wait)
        except socket.timeout:
            continue
        except ProtocolError as error:
            print("dropping connection: %s" % error, file=sys.stderr)
            return 1
        if message is None:
            print("daemon closed the connection", file=sys.stderr)
            return 1
        name, payload = message
        if name == REGISTRATION_MESSAGE:
            continue
        try:
            lines = describe(name, payload)
        # A time no date can show (not a number, or centuries away) is as malformed as a missing key.
        except (ProtocolError, KeyError, TypeError, AttributeError, ValueError, OverflowError, OSError) as error:
            print("dropping malformed %s: %s" % (name, error), file=sys.stderr)
            continue
        for line in lines:
            print(line, flush=True)
        if name == LOCATION_MESSAGE:
            fixes += len(lines)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
