"""Refreshing 200 unchanged feeds served with 50 ms latency, beside two floors in the same run: the nominal
200 x 50 ms / 4 (the URL sessions' delegate queue takes four at a time), and the same 200 fetches made by curl from the
same host with as many connections as a session keeps to one host (6), which also pays the host's own cost.
Not run by CI: GX_BINARY_DIR=build/rel python3 tests/podcasts_feeds_benchmark.py"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from podcasts_feeds_test import App, FeedHost  # noqa: E402

FEEDS, LATENCY, PARALLEL, HOST_CONNECTIONS, ROUNDS = 200, 0.05, 4, 6, 3


def bare_fetch(urls):
    args = ["curl", "--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-immediate",
            "--parallel-max", str(HOST_CONNECTIONS)]
    for url in urls:
        args += [url, "--output", "/dev/null"]
    start = time.monotonic()
    subprocess.run(args, check=True)
    return time.monotonic() - start


def main():
    host, app = FeedHost(), App()
    try:
        app.start()
        app.wait_active()
        urls = ["%s/feeds/b%03d.xml" % (host.base, i) for i in range(FEEDS)]
        for url in urls:
            done = app.client("--subscribe", url)
            assert done.returncode == 0, done.stderr
        for i in range(FEEDS):
            host.control("/feeds/b%03d.xml" % i, delay=LATENCY)
        nominal = FEEDS * LATENCY / PARALLEL
        worst = 0
        # Interleaved rounds: the machine's load falls on both sides alike.
        for _ in range(ROUNDS):
            bare = bare_fetch(urls)
            start = time.monotonic()
            done = app.client("--refresh")
            elapsed = time.monotonic() - start
            assert done.returncode == 0 and json.loads(done.stdout)["started"] == FEEDS, done.stdout + done.stderr
            print("refresh of %d unchanged feeds: %.2f s; nominal floor %.2f s, ratio %.2f; bare fetch %.2f s, "
                  "ratio %.2f" % (FEEDS, elapsed, nominal, elapsed / nominal, bare, elapsed / bare))
            worst = max(worst, elapsed / nominal)
        return 0 if worst <= 1.2 else 1
    finally:
        app.remove()
        host.stop()


if __name__ == "__main__":
    sys.exit(main())
