"""Many registered clients of the built geofixd cost sockets, not threads.

The daemon serves every channel socket on one I/O thread, so a hundred
registered, subscribed clients leave its thread count where one client left
it and its resident memory small; each of them still gets its fixes, and a
client that connects last gets its first fix like the first one did.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_session_test import ACCURACY, LATITUDE, LONGITUDE, LOCATION, STATUS, grant_preauthorization  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

CLIENTS = 100


def sanitized():
    """True for a build under AddressSanitizer, whose resident memory says nothing."""
    cache = os.path.join(os.environ.get("GX_BINARY_DIR", ""), "CMakeCache.txt")
    try:
        with open(cache) as f:
            return any(line.strip() == "GX_SANITIZE:BOOL=ON" for line in f)
    except OSError:
        return False


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def located_client(root, timeout=30):
    """A client that registered, subscribed to locations and got its first fix."""
    client = gxclient.GXClient(root, timeout=timeout)
    client.register()
    client.wait_for(STATUS, timeout=timeout)
    client.subscribe_location(desired_accuracy=10, distance_filter=-1)
    client.wait_for(LOCATION, timeout=timeout)
    return client


def resident_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


class ClientScaleTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                              "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                              "SimulatedLocationAccuracy": ACCURACY})
        self.process = None
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        reap(self.process)
        self.daemon.remove()

    def located_client(self):
        client = located_client(self.daemon.root)
        self.clients.append(client)
        return client

    def test_a_hundred_clients_add_no_threads(self):
        grant_preauthorization(self.daemon.root)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        # The client manager opens the channel in its own silo, after the started flag.
        channel = os.path.join(self.daemon.run_dir, gxclient.SERVICE)
        self.assertTrue(eventually(lambda: os.path.exists(channel)), "no channel socket")
        pid = self.process.pid
        self.located_client()
        before = threads(pid)
        memory_before = resident_bytes(pid)
        for _ in range(CLIENTS):
            self.located_client()
        after = threads(pid)
        grown = resident_bytes(pid) - memory_before
        print("threads %d -> %d, resident grew %d KiB" % (before, after, grown >> 10), file=sys.stderr)
        # Nothing per client: a connection used to bring a thread of its own.
        self.assertLess(after - before, 8, "threads before %d, after %d" % (before, after))
        if not sanitized():
            self.assertLess(resident_bytes(pid), 64 << 20)
            self.assertLess(grown, CLIENTS * (64 << 10), "resident memory grew %d KiB" % (grown >> 10))
        # Every one of them is still served.
        for client in self.clients:
            client.wait_for(LOCATION, timeout=30)


if __name__ == "__main__":
    unittest.main()
