"""The step-count record query with 5000 records to return, from the built geofixd to this Python client: the time
from sending "kGXConnectionMessageStepCountRecordQuery" (the client's record the history's first) to the decoded
reply of 5000 "MVPedometerData" values in the client, over many queries, its median and 99th percentile. The
history's rows are written with sqlite3 into the daemon's own database while it runs (80 minutes' worth and more, a
row every 2.56 s). Not run by CI:

    GX_BINARY_DIR=build/release taskset -c 2 python3 tests/step_count_since_benchmark.py [QUERIES]
"""
import os
import plistlib
import sqlite3
import statistics
import subprocess
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

BINARY = os.environ.get("GX_BINARY_DIR", "build")
CONSENT = os.path.join(BINARY, "tools", "gx-consent", "gx-consent")
KEY = "com.zarvo.geofixd.executable-" + os.path.realpath("/proc/self/exe")
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV14,1"]}
RECORD_QUERY = "kGXConnectionMessageStepCountRecordQuery"
RECORDS = 5000
INTERVAL = 2.56


def history(daemon):
    return os.path.join(daemon.cache_dir, "cache_encryptedC.db")


def has_history(daemon):
    if not os.path.exists(history(daemon)):
        return False
    db = sqlite3.connect("file:%s?mode=ro" % history(daemon), uri=True)
    try:
        return bool(db.execute("SELECT 1 FROM sqlite_master WHERE name = 'StepCountHistory'").fetchall() and
                    db.execute("SELECT uuid FROM DatabaseIdentifier").fetchall())
    except sqlite3.Error:
        return False
    finally:
        db.close()


def fill(daemon, now):
    """RECORDS rows of a steady walk ending now; the database's identifier."""
    db = sqlite3.connect(history(daemon), timeout=60)
    try:
        with db:
            db.executemany("INSERT INTO StepCountHistory (startTime, timestamp, count, distance, rawdistance, "
                           "floorsAscended, floorsDescended, pace, activeTime) VALUES (?, ?, ?, ?, ?, 0, 0, ?, ?)",
                           [(now - (RECORDS - i) * INTERVAL, 1000.0 + i * INTERVAL, 5 * i, 3.6 * i, 3.6 * i, 0.7,
                             INTERVAL * i) for i in range(RECORDS)])
        return uuid.UUID(db.execute("SELECT uuid FROM DatabaseIdentifier").fetchone()[0])
    finally:
        db.close()


def main(argv):
    queries = int(argv[0]) if argv else 200
    # The step-count service runs on the emulated coprocessor, here with no samples to count.
    daemon = Daemon({"AutoShutdownDelay": -1, "QuilletEmulation": True})
    process = None
    client = None
    try:
        device = os.path.join(daemon.root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE, f)
        grant(daemon.root, "com.zarvo.geofixd.kestrelmetry")
        process = daemon.start()
        daemon.wait_started(process)
        subprocess.run([CONSENT, "grant", KEY], env=daemon.env, check=True, capture_output=True, timeout=60)
        if not eventually(lambda: has_history(daemon), 120):
            raise SystemExit("the step-count history never appeared")
        source = fill(daemon, time.time() - gxclient.REFERENCE_EPOCH)
        client = gxclient.GXClient(daemon.root)
        known = {"$class": "MVPedometerData", "kMVPedometerDataCodingKeyRecordId": 1,
                 "kMVPedometerDataCodingKeyNumberOfSteps": 0, "kMVPedometerDataCodingKeyDistance": 0.0,
                 "kMVPedometerDatacodingKeyUUID": source.bytes}
        times = []
        for _ in range(queries):
            client.send_watchdog()
            start = time.perf_counter()
            _, answer = client.request(RECORD_QUERY, {"MVPedometerDataObject": known}, timeout=120)
            elapsed = time.perf_counter() - start
            values = answer["MVPedometerDataArray"]
            if len(values) != RECORDS or values[0]["kMVPedometerDataCodingKeyRecordId"] != 1:
                raise SystemExit("the query answered %d values" % len(values))
            times.append(elapsed)
        times.sort()
        p99 = times[min(len(times) - 1, int(round(0.99 * (len(times) - 1))))]
        print("5000-record since-query to the Python client's read, %d queries: p50 %.1f ms, p99 %.1f ms" %
              (queries, statistics.median(times) * 1e3, p99 * 1e3))
        return 0
    finally:
        if client:
            client.close()
        reap(process)
        daemon.remove()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
