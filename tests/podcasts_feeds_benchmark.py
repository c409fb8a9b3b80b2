"""Refreshing 200 unchanged feeds served with 50 ms latency beside the floor 200 x 50 ms / 4 (the URL sessions fetch
four at a time). Not run by CI: GX_BINARY_DIR=build/rel python3 tests/podcasts_feeds_benchmark.py"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_feeds_test import App, FeedHost  # noqa: E402

FEEDS, LATENCY, PARALLEL = 200, 0.05, 4


def main():
    host, app = FeedHost(), App()
    try:
        app.start()
        app.wait_active()
        for i in range(FEEDS):
            done = app.client("--subscribe", "%s/feeds/b%03d.xml" % (host.base, i))
            assert done.returncode == 0, done.stderr
        for i in range(FEEDS):
            host.control("/feeds/b%03d.xml" % i, delay=LATENCY)
        start = time.monotonic()
        done = app.client("--refresh")
        elapsed = time.monotonic() - start
        assert done.returncode == 0 and json.loads(done.stdout)["started"] == FEEDS, done.stdout + done.stderr
        floor = FEEDS * LATENCY / PARALLEL
        print("refresh of %d unchanged feeds: %.2f s, floor %.2f s, ratio %.2f" % (FEEDS, elapsed, floor, elapsed / floor))
        return 0 if elapsed / floor <= 1.2 else 1
    finally:
        app.remove()
        host.stop()


if __name__ == "__main__":
    sys.exit(main())
