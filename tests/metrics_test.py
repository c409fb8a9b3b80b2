"""Metrics of the built geofixd, read back from its collector sink with protoc.

geofixd appends every submitted metric to <cache>/metrics/submissions.pb as a
MetricLog (geofixd/Shared/GXDaemonStatsMetrics.proto). A client session that
receives a fix and unsubscribes leaves one LocationUpdateSession (0xA0003)
record with the client's name; a query posted with gx-notify is answered in
the sink.
"""
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_session_test import ACCURACY, LATITUDE, LONGITUDE, grant_preauthorization  # noqa: E402
from daemon_start_test import Daemon, NOTIFY_TOOL, reap  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE_DIR = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROTO = "geofixd/Shared/GXDaemonStatsMetrics.proto"
QUERY = "com.zarvo.geofixd.metrics.query"
LOCATION = "kGXConnectionMessageLocation"
STATUS = "kGXConnectionMessageAuthorizationStatus"


def decode(path):
    """protoc's text form of the sink, or "" while there is none."""
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        run = subprocess.run(["protoc", "--proto_path=" + SOURCE_DIR, "--decode=gx.metrics.MetricLog", PROTO],
                             stdin=f, capture_output=True, timeout=30)
    if run.returncode != 0:
        raise AssertionError("protoc cannot read the sink: " + run.stderr.decode())
    return run.stdout.decode()


def records(text, identifier):
    """The text of each record of one identifier."""
    parts = re.split(r"(?m)^records \{\n", text)
    return [p for p in parts if re.search(r"(?m)^  identifier: %d$" % identifier, p)]


class MetricsTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                              "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                              "SimulatedLocationAccuracy": ACCURACY})
        self.sink = os.path.join(self.daemon.cache_dir, "metrics", "submissions.pb")
        grant_preauthorization(self.daemon.root)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.client = None

    def tearDown(self):
        if self.client is not None:
            self.client.close()
        reap(self.process)
        self.daemon.remove()

    def wait_records(self, identifier, count, timeout=60):
        eventually(lambda: len(records(decode(self.sink), identifier)) >= count, timeout)
        return records(decode(self.sink), identifier)

    def test_a_finished_subscription_leaves_one_update_session_with_the_clients_name(self):
        path = os.path.join(self.daemon.run_dir, gxclient.SERVICE)
        self.assertTrue(eventually(lambda: os.path.exists(path)), "no channel socket")
        self.client = gxclient.GXClient(self.daemon.root)
        self.client.register()
        self.client.wait_for(STATUS)
        self.client.subscribe_location(desired_accuracy=10, distance_filter=-1)
        self.client.wait_for(LOCATION)
        self.client.subscribe_location(10, subscribe=False)
        found = self.wait_records(0xA0003, 1)
        self.assertEqual(len(found), 1, decode(self.sink))
        session = found[0]
        name = os.path.realpath("/proc/self/exe")
        self.assertIn('bundle_id: "%s"' % name, session)
        self.assertIn("desired_accuracy: 10", session)
        self.assertIn("achieved_accuracy: %d" % int(ACCURACY), session)
        start = int(re.search(r"(?m)^    timestamp: (\d+)$", session).group(1))
        end = int(re.search(r"(?m)^    timestamp_end: (\d+)$", session).group(1))
        self.assertLessEqual(start, end)

    def test_a_query_posted_with_gx_notify_is_answered_in_the_sink(self):
        env = self.daemon.env
        subprocess.run([NOTIFY_TOOL, "set", QUERY, str(0xA0001)], env=env, check=True)
        subprocess.run([NOTIFY_TOOL, "post", QUERY], env=env, check=True)
        found = self.wait_records(0xA0001, 1)
        self.assertTrue(found, decode(self.sink))
        state = found[-1]
        self.assertIn('bundle_id: "com.zarvo.geofixd-queried"', state)
        self.assertIn("enabled: true", state)
        self.assertIn("event: -1", state)


if __name__ == "__main__":
    unittest.main()
