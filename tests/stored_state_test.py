"""geofixd's stored state across a kill and across damaged files at start: a
database killed with its write-ahead log unmerged keeps what it held, a damaged
store is reported and replaced, and a damaged database ends one start (it is
deleted) but never the next.
"""
import os
import plistlib
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import Daemon, reap  # noqa: E402
from waiting import eventually  # noqa: E402

DATABASE = "cache_encryptedB.db"


class StoredStateTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1})
        self.process = None
        self.database = os.path.join(self.daemon.cache_dir, DATABASE)

    def tearDown(self):
        self.stop()
        self.daemon.remove()

    def start(self):
        # The flag of an earlier run stays in the run folder: only this run's counts.
        flag = os.path.join(self.daemon.run_dir, "notify", "com.zarvo.geofixd.started")
        if os.path.exists(flag):
            os.remove(flag)
        self.process = self.daemon.start()
        return self.process

    def stop(self):
        reap(self.process)  # no shutdown: what a crash leaves
        self.process = None

    def identities(self):
        """The database's identifiers, as each start read or made them."""
        head = "UUID of %s" % self.database
        return [t[len(head):].split()[-1] for t in self.daemon.texts() if t.startswith(head + " ")]

    def test_a_database_killed_with_its_log_unmerged_keeps_its_rows(self):
        self.daemon.wait_started(self.start())
        self.assertTrue(eventually(lambda: self.identities()), "the database got no identifier")
        made = self.identities()[0]
        self.stop()
        # The rows are still in the write-ahead log only: the file holds no more than its first page.
        self.assertGreater(os.path.getsize(self.database + "-wal"), 0)
        self.assertLessEqual(os.path.getsize(self.database), 4096)

        self.daemon.wait_started(self.start())
        self.assertTrue(eventually(lambda: len(self.identities()) > 1), "the database was not opened again")
        self.assertEqual(set(self.identities()), {made})

    def test_a_damaged_database_is_deleted_once_and_the_next_start_makes_it_anew(self):
        os.makedirs(self.daemon.cache_dir)
        with open(self.database, "wb") as f:
            f.write(b"no database " * 400)
        first = self.start()
        self.assertNotEqual(first.wait(timeout=120), 0)
        self.assertIn("Killing geofixd to resolve corrupted database.", self.daemon.texts())
        self.assertFalse(os.path.exists(self.database))
        self.stop()

        self.daemon.wait_started(self.start())
        self.assertTrue(eventually(lambda: self.identities()), "the database was not made anew")
        self.assertIsNone(self.process.poll())
        with open(self.database, "rb") as f:
            self.assertEqual(f.read(16), b"SQLite format 3\x00")

    def test_a_damaged_store_is_reported_and_the_daemon_starts(self):
        stores = {"cache.plist": {"CleanShutdown": True, "gpsUtcLeapSeconds": 18},
                  "clients.plist": {"com.zarvo.damaged": {"Authorization": 3}}}
        for name, content in stores.items():
            whole = plistlib.dumps(content, fmt=plistlib.FMT_BINARY)
            for damage, data in (("empty", b""), ("cut short", whole[:len(whole) // 2]),
                                 ("garbage", b"\x17no list\x00" * 40)):
                with self.subTest(store=name, damage=damage):
                    self.tearDown()
                    self.setUp()
                    os.makedirs(self.daemon.cache_dir)
                    path = os.path.join(self.daemon.cache_dir, name)
                    with open(path, "wb") as f:
                        f.write(data)
                    self.daemon.wait_started(self.start())
                    self.assertIsNone(self.process.poll())
                    self.assertIn("could not deserialize property list from %s" % path, self.daemon.texts())
                    # The cache is stored at once at start: whole again, the damaged bytes gone.
                    self.assertFalse(self.daemon.cache()["CleanShutdown"])


if __name__ == "__main__":
    unittest.main()
