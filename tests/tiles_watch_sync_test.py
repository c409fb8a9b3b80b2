"""geofixd on the simulated TV device: the paired-watch tile sync says once that it is off and makes nothing."""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from daemon_start_test import Daemon, reap  # noqa: E402

DISABLED = "GtsInit, enabled?, 0, comptryx, 0, 0, manifest, 0, manifestRate, 43200"


class TilesWatchSyncTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1})
        self.process = None

    def tearDown(self):
        reap(self.process)
        self.daemon.remove()

    def test_the_sync_logs_its_disabled_state_once_and_creates_nothing(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        texts = [t.strip() for t in self.daemon.texts()]
        self.assertIn("service GXTilesManager", " ".join(texts))
        self.assertEqual([t for t in texts if t.startswith("GtsInit")], [DISABLED])
        # No store, coordinator, observer, queue or bundle location: none of their lines (the location
        # services line of the tiles manager itself is not the sync's).
        made = [t for t in texts if t.startswith(("TILESYNC: initializing", "TILESYNC: finalizing", "GtsPair",
                                                  "GtsCont", "GtsComp", "GtsFile", "GtsManif"))
                and not t.startswith("GtsPair, LS Toggle")]
        self.assertEqual(made, [])
        cache = self.daemon.cache()
        for key in ("kGXCompanionTrinketTilesStatus", "kGXCompanionTilesSyncClean", "kGXTilesWatchPairingID"):
            self.assertNotIn(key, cache)


if __name__ == "__main__":
    unittest.main()
