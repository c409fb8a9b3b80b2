"""The vehicle connection service in the built geofixd, end to end, over a
Bluetooth recording in which a hands-free car kit (type 17) connects its
services and later disconnects them, on an internal build.

A client granted motion with gx-consent asks for the most recent vehicle
connection: 109 before any, then the open connection, then the ended one;
gx-notify sees "com.zarvo.geofixd.vehicle.connected" and "...disconnected";
the daemon cache (read with plistlib) holds "LastVehicleConnection" as the
client was told. The car kit is not on the (empty) built-in allow-list, so
the in-car prompt asks "Outside Your Car"; "Dismiss" pressed with gx-alert
stores the address in "InVehiclePromptedAddress".
"""
import os
import plistlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import NOTIFY_TOOL, Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.environ.get("GX_BINARY_DIR", "build")
CONSENT = os.path.join(BINARY, "tools", "gx-consent", "gx-consent")
ALERT = os.path.join(BINARY, "tools", "gx-alert", "gx-alert")
SUPPORT = os.path.join(SOURCE, "scripts", "geofixd-support")
SELF = os.path.realpath("/proc/self/exe")
KEY = "com.zarvo.geofixd.executable-" + SELF
RECORDING = "/var/mobile/Library/geofixd/car-bluetooth.plist"
ADDRESS = "00:11:22:33:44:55"
# Seconds into the recording: late enough for the first query to come before
# the connection, far enough apart for the queries between the two.
CONNECT_AT, DISCONNECT_AT = 15.0, 40.0
MOST_RECENT = "kGXConnectionMessageVehicleConnectionMostRecent"
CONNECTED = "com.zarvo.geofixd.vehicle.connected"
DISCONNECTED = "com.zarvo.geofixd.vehicle.disconnected"


def service_event(time_s, connect):
    return {"Time": time_s,
            "Service": {"Device": {"Address": ADDRESS, "Name": "car", "DefaultName": "car", "DeviceType": 17,
                                   "DeviceClass": 0},
                        "EventType": 0 if connect else 1, "Event": 11 if connect else 12, "Mask": 16}}


class VehicleConnectionTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "BluetoothRecording": RECORDING})
        self.process = None
        self.clients = []
        self.waiters = []
        root = self.daemon.root
        subprocess.run([SUPPORT, root], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        recording = os.path.join(root, RECORDING.lstrip("/"))
        os.makedirs(os.path.dirname(recording), exist_ok=True)
        with open(recording, "wb") as f:
            plistlib.dump({"Events": [service_event(CONNECT_AT, True), service_event(DISCONNECT_AT, False)]}, f)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump({"IsSimulator": True, "DeviceClass": "Hearthbox", "InternalBuild": True}, f)

    def tearDown(self):
        for client in self.clients:
            client.close()
        for w in self.waiters:
            if w.poll() is None:
                w.kill()
            w.wait()
            w.stdout.close()
        reap(self.process)
        self.daemon.remove()

    def waiter(self, name):
        """A gx-notify waiting for the next post of `name`, observing once this returns."""
        w = subprocess.Popen([NOTIFY_TOOL, "wait", name, "600"], env=self.daemon.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        self.waiters.append(w)
        self.assertEqual(w.stdout.readline().strip(), "waiting")
        return w

    def posted(self, waiter):
        self.assertEqual(waiter.wait(timeout=300), 0)

    def cached(self):
        with open(os.path.join(self.daemon.cache_dir, "cache.plist"), "rb") as f:
            return plistlib.load(f)

    def most_recent(self, client):
        client.send_watchdog()
        _, answer = client.request(MOST_RECENT)
        return answer or {}

    def alerts(self):
        out = subprocess.run([ALERT, "list"], env=self.daemon.env, check=True, capture_output=True, text=True,
                             timeout=60).stdout
        alerts, current = {}, None
        for line in out.splitlines():
            if not line.startswith("  "):
                current = alerts.setdefault(line, {})
            elif current is not None:
                field, _, value = line.strip().partition(": ")
                current[field] = value
        return alerts

    def test_a_car_kit_connection_is_answered_posted_persisted_and_prompted(self):
        connected, disconnected = self.waiter(CONNECTED), self.waiter(DISCONNECTED)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        subprocess.run([CONSENT, "grant", KEY], env=self.daemon.env, check=True, capture_output=True, timeout=60)
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        self.assertEqual(self.most_recent(client), {gxclient.MOTION_ERROR_KEY: 109})

        self.posted(connected)
        answer = self.most_recent(client)
        start = answer["MVVehicleConnectionStartTime"]
        self.assertGreater(start, 0)
        self.assertEqual(answer["MVVehicleConnectionEndTime"], -1)
        self.assertEqual(self.cached()["LastVehicleConnection"], [start, -1])

        # The prompt: the car kit is not on the built-in list.
        self.assertTrue(eventually(lambda: len(self.alerts()) == 1, timeout=120))
        alerts = self.alerts()
        identifier, fields = next(iter(alerts.items()))
        self.assertEqual(fields["header"], "Outside Your Car")
        self.assertIn("BT address: " + ADDRESS, fields["message"])
        self.assertEqual(fields["default"], "Dismiss")
        subprocess.run([ALERT, "answer", identifier, "default"], env=self.daemon.env, check=True,
                       capture_output=True, timeout=60)
        self.assertTrue(eventually(lambda: self.cached().get("InVehiclePromptedAddress") == {ADDRESS: False},
                                   timeout=120))

        self.posted(disconnected)
        answer = self.most_recent(client)
        self.assertEqual(answer["MVVehicleConnectionStartTime"], start)
        end = answer["MVVehicleConnectionEndTime"]
        self.assertGreater(end, start)
        self.assertEqual(self.cached()["LastVehicleConnection"], [start, end])


if __name__ == "__main__":
    unittest.main()
