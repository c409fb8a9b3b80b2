"""A new client's first fix from the built geofixd with 1,000 registered, located clients connected (reading what
they are sent, on one thread), beside the same with none; and the daemon's threads and resident memory with them. The time is from connecting to the first location
message, median of several new clients each. Not run by CI (tests/client_scale_test.py runs a hundred):
GX_BINARY_DIR=build/rel python3 tests/client_scale_benchmark.py [CLIENTS]"""
import os
import resource
import selectors
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_scale_test import resident_bytes, threads  # noqa: E402
from client_session_test import ACCURACY, LATITUDE, LONGITUDE, LOCATION, STATUS, grant_preauthorization  # noqa: E402
from daemon_start_test import Daemon  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

TRIALS = 9
TARGET = 1.5


def located_client(root):
    client = gxclient.GXClient(root, timeout=60)
    client.register()
    client.wait_for(STATUS, timeout=60)
    client.subscribe_location(desired_accuracy=10, distance_filter=-1)
    client.wait_for(LOCATION, timeout=60)
    return client


def first_fix_seconds(root):
    """Connect, register, subscribe and read the first fix, then leave."""
    start = time.monotonic()
    client = located_client(root)
    elapsed = time.monotonic() - start
    client.close()
    return elapsed


def median_first_fix(root):
    return statistics.median(first_fix_seconds(root) for _ in range(TRIALS))


class Crowd:
    """Located clients that read what the daemon sends them, as live clients do, on one thread."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.clients = []
        self.stopped = False
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def add(self, client):
        client.sock.setblocking(False)
        self.clients.append(client)
        self.selector.register(client.sock, selectors.EVENT_READ)

    def read(self):
        while not self.stopped:
            if not self.clients:
                time.sleep(0.01)
                continue
            for key, _ in self.selector.select(timeout=0.1):
                try:
                    key.fileobj.recv(65536)
                except (BlockingIOError, OSError):
                    pass

    def close(self):
        self.stopped = True
        self.thread.join()
        for client in self.clients:
            client.close()


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    # A socket per client on both sides; the daemon inherits the limit.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                     "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                     "SimulatedLocationAccuracy": ACCURACY, "MaxConnectionsPerUser": count + 64,
                     # The daemon's own logging (no log file), not the tests' record of every status line.
                     "LogFileLevel": -1, "LogFileFlush": False})
    process, crowd = None, Crowd()
    try:
        grant_preauthorization(daemon.root)
        process = daemon.start()
        daemon.wait_started(process)
        channel = os.path.join(daemon.run_dir, gxclient.SERVICE)
        assert eventually(lambda: os.path.exists(channel)), "no channel socket"
        first_fix_seconds(daemon.root)  # the location road is up
        alone = median_first_fix(daemon.root)
        threads_alone, memory_alone = threads(process.pid), resident_bytes(process.pid)
        for _ in range(count):
            crowd.add(located_client(daemon.root))
        crowded = median_first_fix(daemon.root)
        threads_crowded, memory_crowded = threads(process.pid), resident_bytes(process.pid)
        ratio = crowded / alone
        print("first fix: alone %.2f ms, with %d clients %.2f ms, ratio %.2f (target %.1f); threads %d -> %d; "
              "resident %.1f MiB -> %.1f MiB" % (alone * 1e3, count, crowded * 1e3, ratio, TARGET, threads_alone,
                                                 threads_crowded, memory_alone / 2**20, memory_crowded / 2**20))
        ok = ratio <= TARGET and threads_crowded <= threads_alone + 2 and memory_crowded < 64 << 20
        return 0 if ok else 1
    finally:
        crowd.close()
        if process is not None:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stderr.close()
        daemon.remove()


if __name__ == "__main__":
    sys.exit(main())
