"""A new client's first fix from the built geofixd with 1,000 registered, located clients connected (reading what
they are sent, in a process of their own), beside the same with none; and the daemon's threads and resident memory
with them. The time is from connecting to the first location message, median of several new clients each. Not run by
CI (tests/client_scale_test.py runs a hundred): GX_BINARY_DIR=build/rel python3 tests/client_scale_benchmark.py [N]"""
import multiprocessing
import os
import resource
import selectors
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_scale_test import located_client, resident_bytes, threads  # noqa: E402
from client_session_test import ACCURACY, LATITUDE, LONGITUDE, grant_preauthorization  # noqa: E402
from daemon_start_test import Daemon  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

TRIALS = 9
TARGET = 1.5


def first_fix_seconds(root):
    """Connect, register, subscribe and read the first fix, then leave."""
    start = time.monotonic()
    client = located_client(root, timeout=60)
    elapsed = time.monotonic() - start
    client.close()
    return elapsed


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_idle(pid):
    """Until the daemon has spent no CPU for a while: each new client's registration makes the daemon publish the
    last confident fix to every client, and a new client timed while that is under way measures that instead."""
    before = cpu_ticks(pid)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = cpu_ticks(pid)
        if now == before:
            return
        before = now


def median_first_fix(root, pid):
    times = []
    for _ in range(TRIALS):
        wait_idle(pid)
        times.append(first_fix_seconds(root))
    return statistics.median(times)


class Crowd:
    """`count` located clients in a process of their own, reading what the daemon sends them as live clients do
    (one selector loop), so their reading takes nothing from the client being timed."""

    def __init__(self, root, count):
        self.ready, ready = multiprocessing.Pipe(duplex=False)
        self.process = multiprocessing.Process(target=Crowd.run, args=(root, count, ready), daemon=True)
        self.process.start()
        ready.close()

    @staticmethod
    def run(root, count, ready):
        selector = selectors.DefaultSelector()

        def read(timeout):
            for key, _ in selector.select(timeout):
                try:
                    if not key.fileobj.recv(65536):
                        selector.unregister(key.fileobj)
                except (BlockingIOError, OSError):
                    pass

        clients = []
        for _ in range(count):
            client = located_client(root, timeout=60)
            client.sock.setblocking(False)
            selector.register(client.sock, selectors.EVENT_READ)
            clients.append(client)
            read(0)
        ready.send(True)
        while True:
            read(None)

    def wait(self):
        return self.ready.poll(600) and self.ready.recv()

    def close(self):
        self.process.kill()
        self.process.join()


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
    process, crowd = None, None
    try:
        grant_preauthorization(daemon.root)
        process = daemon.start()
        daemon.wait_started(process)
        channel = os.path.join(daemon.run_dir, gxclient.SERVICE)
        assert eventually(lambda: os.path.exists(channel)), "no channel socket"
        first_fix_seconds(daemon.root)  # the location road is up
        alone = median_first_fix(daemon.root, process.pid)
        threads_alone, memory_alone = threads(process.pid), resident_bytes(process.pid)
        crowd = Crowd(daemon.root, count)
        assert crowd.wait(), "the crowd did not connect"
        crowded = median_first_fix(daemon.root, process.pid)
        threads_crowded, memory_crowded = threads(process.pid), resident_bytes(process.pid)
        ratio = crowded / alone
        print("first fix: alone %.2f ms, with %d clients %.2f ms, ratio %.2f (target %.1f); threads %d -> %d; "
              "resident %.1f MiB -> %.1f MiB" % (alone * 1e3, count, crowded * 1e3, ratio, TARGET, threads_alone,
                                                 threads_crowded, memory_alone / 2**20, memory_crowded / 2**20))
        ok = ratio <= TARGET and threads_crowded <= threads_alone + 2 and memory_crowded < 64 << 20
        return 0 if ok else 1
    finally:
        if crowd is not None:
            crowd.close()
        if process is not None:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stderr.close()
        daemon.remove()


if __name__ == "__main__":
    sys.exit(main())
