"""geofixd runs the IO manager's threads from start-up to shutdown, with no device configured."""
import os
import signal
import unittest

from daemon_start_test import Daemon, reap
from waiting import eventually

IO_THREADS = {"IoManagerRead", "IoManagerWrite", "IoManagerWatch"}


def threads(pid):
    """Name and state of each thread of the process."""
    out = []
    task_dir = "/proc/%d/task" % pid
    for tid in os.listdir(task_dir):
        try:
            with open(os.path.join(task_dir, tid, "stat"), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue  # ended meanwhile
        name = text[text.index("(") + 1:text.rindex(")")]
        out.append((name, text[text.rindex(")") + 2]))
    return out


class IoManagerProcessTest(unittest.TestCase):
    def setUp(self):
        self.d = Daemon({"AutoShutdownDelay": -1})
        self.p = None

    def tearDown(self):
        reap(self.p)
        self.d.remove()

    def test_started_after_the_compass_notifier_and_stopped_in_cleanup(self):
        self.p = self.d.start()
        self.d.wait_started(self.p)
        # The three threads wait: no source is registered, nothing is polled.
        self.assertTrue(eventually(lambda: {n for n, s in threads(self.p.pid) if n in IO_THREADS and s == "S"}
                                   == IO_THREADS, 30), threads(self.p.pid))
        self.p.send_signal(signal.SIGTERM)
        self.assertEqual(self.p.wait(timeout=60), 1)

        texts = self.d.texts()
        # Whether started or not available here, each step is logged in turn.
        order = ["service GXCompassDaemonClientNotifier ", "IO manager started", "service GXTimeZoneManager ",
                 "daemon shutting down", "IO manager stopped", "GXDaemonCore stopped."]
        at = [next((i for i, t in enumerate(texts) if t.startswith(prefix)), -1) for prefix in order]
        self.assertNotIn(-1, at, order)
        self.assertEqual(at, sorted(at))
        self.assertEqual(texts.count("IO manager started"), 1)
        self.assertFalse(any(t.startswith("failed to open device") for t in texts))
        # Every thread parked in time: the shutdown watchdog never fired.
        self.assertNotIn("received watchdog signal, force exiting...", texts)


if __name__ == "__main__":
    unittest.main()
