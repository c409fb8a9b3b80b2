"""eventually: the one way a process test waits for another process.

Polls `done` with a short, growing pause until it holds or `timeout` passes and
returns whether it held. The timeout is a deadline for a stuck test, never a
measure: keep it generous, so a loaded machine fails no test that would pass.
"""
import time

DEFAULT_TIMEOUT = 60


def eventually(done, timeout=DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    pause = 0.001
    while not done():
        if time.monotonic() > deadline:
            return bool(done())
        time.sleep(pause)
        pause = min(pause * 2, 0.05)
    return True
